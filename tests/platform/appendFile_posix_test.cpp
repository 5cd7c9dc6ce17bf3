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

// Links along the whole path, not only at its end. Root follows a link
// only where root owns it and the directory it leads to; any other user
// follows their own links as the system does, since their permissions bind
// them anyway. Run as root and, in CI, again as nobody.
TEST_F(AppendFileTest, LinksAlongThePathAreFollowedOnlyWhereRootOwnsThemAndWhereTheyLead) {
    const bool root = ::geteuid() == 0;
    // secret/: a directory of root's only; theirs/: another user's (as root;
    // as anyone else, one more directory of their own).
    const fs::path secret = dir / "secret", theirs = dir / "theirs";
    fs::create_directories(secret);
    fs::create_directories(theirs);
    const auto giveAway = [&](const fs::path& p) {
        if (root) {
            ASSERT_EQ(::lchown(p.c_str(), kNobody, kNobody), 0) << p;
        }
    };
    giveAway(theirs);
    const auto link = [&](const fs::path& to, const fs::path& at, bool theirsToo) {
        fs::create_symlink(to, at);
        if (theirsToo) giveAway(at);
    };
    link(secret, theirs / "dirlink", true);       // planted in their directory, into root's
    link(theirs, dir / "toTheirs", false);        // root's link into their directory
    link(secret, dir / "toSecret", false);        // root's link into root's directory
    link("toSecret", dir / "chain", false);       // root's link to root's link
    link(theirs / "dirlink", dir / "viaTheirs", false);  // root's link to their link
    link(theirs / "file", dir / "toTheirFile", false);   // a last-component link into their directory

    const struct {
        fs::path path;
        const char* refusal;  // as root; nullptr: written
        fs::path lands;       // where the line lands when it is written
    } cases[] = {
        {theirs / "dirlink" / "r.jsonl", "theirs/dirlink is a link that belongs to another user", secret / "r.jsonl"},
        {dir / "viaTheirs" / "r.jsonl", "theirs/dirlink is a link that belongs to another user", secret / "r.jsonl"},
        {dir / "toTheirs" / "r.jsonl", "toTheirs leads into a directory of another user", theirs / "r.jsonl"},
        {dir / "toTheirFile", "toTheirFile leads into a directory of another user", theirs / "file"},
        {dir / "toSecret" / "r.jsonl", nullptr, secret / "r.jsonl"},
        {dir / "chain" / "." / "r.jsonl", nullptr, secret / "r.jsonl"},
        {theirs / ".." / "secret" / "r.jsonl", nullptr, secret / "r.jsonl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        fs::remove(secret / "r.jsonl");
        fs::remove(theirs / "r.jsonl");
        fs::remove(theirs / "file");
        platform::AppendFile f;
        const bool opened = f.open(c.path.string(), "report file");
        if (root && c.refusal) {
            EXPECT_FALSE(opened);
            EXPECT_EQ(f.failure().rfind("refused to write report file '" + c.path.string() + "': ", 0), 0u)
                << f.failure();
            EXPECT_NE(f.failure().find(c.refusal), std::string::npos) << f.failure();
            EXPECT_FALSE(fs::exists(c.lands));
            continue;
        }
        ASSERT_TRUE(opened) << f.failure();
        EXPECT_TRUE(f.append("line\n"));
        f.close();
        EXPECT_EQ(contents(c.lands), "line\n");
    }
}

// The kernel's own links in /proc (where /dev/stdout and /dev/fd/N end)
// lead to files this process holds open already: a pipe there is written.
TEST_F(AppendFileTest, AnOpenPipeIsReachedThroughProc) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    platform::AppendFile f;
    ASSERT_TRUE(f.open("/proc/self/fd/" + std::to_string(pipeFds[1]), "report file")) << f.failure();
    EXPECT_TRUE(f.append("up the pipe\n"));
    f.close();
    ::close(pipeFds[1]);
    char got[32] = {};
    EXPECT_EQ(::read(pipeFds[0], got, sizeof got), 12);
    EXPECT_STREQ(got, "up the pipe\n");
    ::close(pipeFds[0]);
}

}  // namespace
