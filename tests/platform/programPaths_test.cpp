#include <gtest/gtest.h>

#include "scopedEnv.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/exePath.h"
#include "platform/userDirs.h"

namespace fs = std::filesystem;

namespace {

TEST(ExecutablePath, IsThisTestProgram) {
    const std::string path = platform::executablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_EQ(fs::path(path).filename(), "test_platform");
    EXPECT_TRUE(fs::equivalent(path, "/proc/self/exe"));
}

TEST(UserConfigDirectory, FollowsTheUsualVariables) {
    ScopedEnv home("HOME", "/home/tech");
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "/srv/cfg");
        EXPECT_EQ(platform::userConfigDirectory(), "/srv/cfg");
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "relative/cfg");  // not absolute: ignored
        EXPECT_EQ(platform::userConfigDirectory(), "/home/tech/.config");
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(platform::userConfigDirectory(), "/home/tech/.config");
    }
}

TEST(PrivateDirectories, AreMadeWithParentsForTheUserAlone) {
    std::string tmpl = (fs::temp_directory_path() / "kt-dirs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const std::string deep = tmpl + "/a/b/kt6143r";
    EXPECT_TRUE(platform::makePrivateDirectories(deep));
    EXPECT_TRUE(platform::makePrivateDirectories(deep));  // already there
    for (const std::string& d : {tmpl + "/a", deep}) {
        struct stat st {};
        ASSERT_EQ(::stat(d.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << d;
    }
    EXPECT_TRUE(platform::directoryWritable(deep));
    EXPECT_FALSE(platform::directoryWritable(tmpl + "/missing"));
    // A file where a directory should be.
    { std::FILE* f = std::fopen((tmpl + "/file").c_str(), "w"); if (f) std::fclose(f); }
    EXPECT_FALSE(platform::makePrivateDirectories(tmpl + "/file/sub"));
    std::error_code ec;
    fs::remove_all(tmpl, ec);
}

// Whose the executable's directory is decides where the window keeps its
// settings: root owns /usr/bin, yet a file there would be no package's.
TEST(UserOwnsDirectory, OnlyTheCallersOwnDirectoriesOutsideTheSystemTrees) {
    std::string tmpl = (fs::temp_directory_path() / "kt-own-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    EXPECT_TRUE(platform::userOwnsDirectory(tmpl));
    EXPECT_TRUE(platform::userOwnsDirectory(tmpl + "/"));
    EXPECT_FALSE(platform::userOwnsDirectory(tmpl + "/missing"));
    for (const char* system : {"/usr/bin", "/usr/local/bin", "/bin", "/opt", "/etc", "/var/lib", "/"})
        EXPECT_FALSE(platform::userOwnsDirectory(system)) << system;
    // A link of the user's own that leads into a system tree.
    ASSERT_EQ(::symlink("/usr/bin", (tmpl + "/bin-link").c_str()), 0);
    EXPECT_FALSE(platform::userOwnsDirectory(tmpl + "/bin-link"));
    // Another user's directory, even one this process may write to.
    const std::string theirs = tmpl + "/theirs";
    ASSERT_EQ(::mkdir(theirs.c_str(), 0777), 0);
    ::chmod(theirs.c_str(), 0777);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(platform::userOwnsDirectory(theirs));
    } else {
        EXPECT_TRUE(platform::userOwnsDirectory(theirs));
        ASSERT_EQ(::chmod(theirs.c_str(), 0500), 0);
        EXPECT_FALSE(platform::userOwnsDirectory(theirs));  // not writable
        ::chmod(theirs.c_str(), 0700);
    }
    std::error_code ec;
    fs::remove_all(tmpl, ec);
    // Scratch space below /var is the user's own.
    std::string scratch = "/var/tmp/kt-own-XXXXXX";
    if (fs::is_directory("/var/tmp") && ::mkdtemp(scratch.data()) != nullptr) {
        EXPECT_TRUE(platform::userOwnsDirectory(scratch));
        fs::remove_all(scratch, ec);
    }
}

}  // namespace
