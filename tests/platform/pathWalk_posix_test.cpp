// The walk that root's writes go through: what it hands back is held, so a
// directory renamed away or a link planted after the walk changes nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/posix/pathWalk.h"

namespace {

namespace fs = std::filesystem;

struct PathWalk : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kt-walk-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir / "a");
        fs::create_directories(dir / "secret");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

TEST_F(PathWalk, WhatWasWalkedStaysWhatIsWrittenWhateverIsSwappedInAfterwards) {
    platform::posix::WalkedPath w;
    ASSERT_TRUE(platform::posix::walkAsRoot((dir / "a" / "r.jsonl").string(), w)) << w.osError << " " << w.why;
    EXPECT_EQ(w.name, "r.jsonl");
    EXPECT_FALSE(w.procLink);

    // The directory goes, and a link to another takes its name: the file is
    // made where the walk went.
    fs::rename(dir / "a", dir / "moved");
    fs::create_directory_symlink(dir / "secret", dir / "a");
    const int fd = ::openat(w.dir, w.name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << errno;
    ::close(fd);
    EXPECT_TRUE(fs::exists(dir / "moved" / "r.jsonl"));
    EXPECT_TRUE(fs::is_empty(dir / "secret"));

    // A link planted at the name itself is not followed.
    fs::remove(dir / "moved" / "r.jsonl");
    fs::create_symlink(dir / "secret" / "r.jsonl", dir / "moved" / "r.jsonl");
    EXPECT_LT(::openat(w.dir, w.name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600), 0);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_TRUE(fs::is_empty(dir / "secret"));
    ::close(w.dir);
}

TEST_F(PathWalk, PathsThatLeadNowhereFailWithTheSystemsReason) {
    fs::create_symlink("loop", dir / "loop");
    std::ofstream(dir / "file") << "x";
    const struct {
        fs::path path;
        int error;
    } cases[] = {
        {dir / "none" / "r.jsonl", ENOENT},
        {dir / "file" / "r.jsonl", ENOTDIR},
        {dir / "a" / "..", EISDIR},
        {"", ENOENT},
    };
    for (const auto& c : cases) {
        platform::posix::WalkedPath w;
        EXPECT_FALSE(platform::posix::walkAsRoot(c.path.string(), w)) << c.path;
        EXPECT_FALSE(w.refused) << c.path;
        EXPECT_EQ(w.osError, c.error) << c.path;
        EXPECT_EQ(w.dir, -1) << c.path;
    }
    // Root's own loop ends after as many links as the system allows; anyone
    // else's link is refused before that.
    platform::posix::WalkedPath w;
    EXPECT_FALSE(platform::posix::walkAsRoot((dir / "loop" / "r.jsonl").string(), w));
    if (::geteuid() == 0) {
        EXPECT_EQ(w.osError, ELOOP);
    } else {
        EXPECT_TRUE(w.refused) << w.why;
    }
}

}  // namespace
