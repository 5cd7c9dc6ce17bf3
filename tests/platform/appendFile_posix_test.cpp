// Files the user names, appended to; and, run as root, never reached
// through another user's link or written when another user owns them.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/appendFile.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

struct AppendFileTest : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kt-append-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static std::string contents(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(AppendFileTest, AppendsAfterWhatIsThereAndNamesTheFileInEveryFailure) {
    const fs::path p = dir / "r.jsonl";
    std::ofstream(p) << "old\n";
    platform::AppendFile f;
    ASSERT_TRUE(f.open(p.string(), "report file")) << f.failure();
    EXPECT_EQ(f.sizeAtOpen(), 4u);
    EXPECT_TRUE(f.append("new\n"));
    EXPECT_EQ(f.appended(), 4u);
    f.close();
    EXPECT_EQ(contents(p), "old\nnew\n");

    ASSERT_TRUE(f.open("/dev/full", "report file"));
    EXPECT_FALSE(f.append("line\n"));
    EXPECT_EQ(f.failure(), "cannot write report file '/dev/full': No space left on device");

    EXPECT_FALSE(f.open((dir / "none" / "r").string(), "trace file"));
    EXPECT_EQ(f.failure(), "cannot open trace file '" + (dir / "none" / "r").string() + "': No such file or directory");
    EXPECT_FALSE(f.open(dir.string(), "trace file"));
    EXPECT_NE(f.failure().find("directory"), std::string::npos) << f.failure();
}

TEST_F(AppendFileTest, RootWritesNowhereAnotherUserPlanted) {
    if (::geteuid() != 0) GTEST_SKIP() << "the checks are root's";
    const fs::path victim = dir / "victim";
    std::ofstream(victim) << "root's\n";
    const fs::path planted = dir / "planted";
    fs::create_symlink(victim, planted);
    ASSERT_EQ(::lchown(planted.c_str(), kNobody, kNobody), 0);
    const fs::path theirs = dir / "theirs";
    std::ofstream(theirs) << "nobody's\n";
    ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
    const fs::path rootLink = dir / "root-link";
    fs::create_symlink(victim, rootLink);

    platform::AppendFile f;
    EXPECT_FALSE(f.open(planted.string(), "trace file"));
    EXPECT_NE(f.failure().find("a link that belongs to another user"), std::string::npos) << f.failure();
    EXPECT_FALSE(f.open(theirs.string(), "report file"));
    EXPECT_NE(f.failure().find("belongs to another user"), std::string::npos) << f.failure();
    EXPECT_EQ(contents(victim), "root's\n");
    EXPECT_EQ(contents(theirs), "nobody's\n");

    // Root's own link, and a device, are fine.
    ASSERT_TRUE(f.open(rootLink.string(), "report file")) << f.failure();
    EXPECT_TRUE(f.append("more\n"));
    EXPECT_EQ(contents(victim), "root's\nmore\n");
    EXPECT_TRUE(f.open("/dev/null", "trace file")) << f.failure();
}

}  // namespace
