#include <gtest/gtest.h>

#include "scoped_env.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/single_instance.h"

namespace fs = std::filesystem;
using Marker = platform::SingleInstanceMarker;
using Outcome = Marker::Outcome;

namespace {

constexpr const char* kName = "Zarn KT-6143R APP Exclusive Mutex";

struct TempDir {
    std::string path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "kt-marker-XXXXXX").string();
        path = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

struct MarkerTest : ::testing::Test {
    TempDir dir;
    // Built from dir.path, so dir has to stay declared above it: members are initialised in
    // declaration order.
    std::string lockPath = dir.path + "/" + Marker::fileNameFor(kName);
    // A fatal failure in SetUp keeps the test body from running; with an empty dir.path, lockPath
    // would point into the root directory.
    void SetUp() override { ASSERT_FALSE(dir.path.empty()); }
};

TEST(MarkerName, BecomesASafeFileName) {
    EXPECT_EQ(Marker::fileNameFor(kName), "Zarn_KT-6143R_APP_Exclusive_Mutex.lock");
    // Slash and backslash both become underscores while dots stay, so the result cannot name a
    // file outside its directory.
    EXPECT_EQ(Marker::fileNameFor("../a/b\\c"), ".._a_b_c.lock");
    // Replacement goes byte by byte: the two UTF-8 bytes of the accented letter give two
    // underscores.
    EXPECT_EQ(Marker::fileNameFor("caf\xc3\xa9.v1"), "caf__.v1.lock");
}

TEST_F(MarkerTest, OneHolderAtATimeUntilReleased) {
    Marker first;
    EXPECT_EQ(first.acquire(kName, dir.path), Outcome::First);
    EXPECT_TRUE(first.held());
    {
        Marker second;
        EXPECT_EQ(second.acquire(kName, dir.path), Outcome::Taken);
        EXPECT_FALSE(second.held());
        Marker other;
        EXPECT_EQ(other.acquire("another program", dir.path), Outcome::First);
    }
    first.release();
    Marker third;
    EXPECT_EQ(third.acquire(kName, dir.path), Outcome::First);
    // third still holds the marker here, so the lock file must exist. The mask takes in the
    // setuid, setgid and sticky bits as well as the permissions.
    struct stat st {};
    ASSERT_EQ(::stat(lockPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(MarkerTest, HeldByAnotherProcessUntilItIsKilled) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        Marker m;
        const char report = m.acquire(kName, dir.path) == Outcome::First ? '1' : '0';
        if (::write(pipeFds[1], &report, 1) != 1) ::_exit(1);
        for (;;) ::pause();  // holds the marker until killed
    }
    ::close(pipeFds[1]);
    char report = 0;
    // Blocks until the child has made its attempt, so the parent's acquire below surely comes
    // second.
    const ssize_t got = ::read(pipeFds[0], &report, 1);  // EOF if the child died
    ::close(pipeFds[0]);

    Marker here;
    // Kept for later instead of asserted on here: a fatal assertion before the kill would leave
    // the child paused for good.
    const Outcome whileAlive = here.acquire(kName, dir.path);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    ASSERT_EQ(got, 1);
    EXPECT_EQ(report, '1');
    EXPECT_EQ(whileAlive, Outcome::Taken);
    EXPECT_TRUE(WIFSIGNALED(status));
    // The same marker asks again after Taken. The child has been reaped by now, so its hold ended
    // with the process and without a release call.
    EXPECT_EQ(here.acquire(kName, dir.path), Outcome::First);
}

TEST_F(MarkerTest, RefusesPlacesItCannotTrust) {
    struct Case {
        const char* what;
        void (*plant)(const std::string& dir, const std::string& lock);
        std::string (*directory)(const std::string& dir);
    };
    const auto sameDir = [](const std::string& d) { return d; };
    const Case cases[] = {
        {"link to a file at the lock's name",
         [](const std::string& d, const std::string& lock) {
             std::ofstream(d + "/victim") << "data";
             fs::create_symlink(d + "/victim", lock);
         },
         sameDir},
        {"dangling link at the lock's name",
         [](const std::string& d, const std::string& lock) { fs::create_symlink(d + "/created-by-us", lock); },
         sameDir},
        {"directory at the lock's name",
         [](const std::string&, const std::string& lock) { fs::create_directory(lock); }, sameDir},
        {"directory others may write",
         [](const std::string& d, const std::string&) { ::chmod(d.c_str(), 0777); }, sameDir},
        {"directory is a link",
         [](const std::string& d, const std::string&) {
             fs::create_directory(d + "/real", d);
             ::chmod((d + "/real").c_str(), 0700);
             fs::create_directory_symlink(d + "/real", d + "/link");
         },
         [](const std::string& d) { return d + "/link"; }},
        {"directory missing", [](const std::string&, const std::string&) {},
         [](const std::string& d) { return d + "/missing"; }},
    };
    for (const auto& c : cases) {
        TempDir place;
        ASSERT_FALSE(place.path.empty());
        const std::string lock = place.path + "/" + Marker::fileNameFor(kName);
        c.plant(place.path, lock);
        Marker m;
        EXPECT_EQ(m.acquire(kName, c.directory(place.path)), Outcome::Failed) << c.what;
        EXPECT_FALSE(m.held()) << c.what;
        EXPECT_FALSE(fs::exists(place.path + "/created-by-us")) << c.what;
        if (fs::exists(place.path + "/victim")) {
            std::ifstream in(place.path + "/victim");
            std::string text;
            in >> text;
            EXPECT_EQ(text, "data") << c.what;
        }
        ::chmod(place.path.c_str(), 0700);
    }
}

TEST_F(MarkerTest, RefusesALockFileOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
    std::ofstream(lockPath) << "";
    // The directory keeps its owner and mode, so the lock file's owner is the sole ground for
    // refusal.
    ASSERT_EQ(::chown(lockPath.c_str(), 65534, 65534), 0);
    Marker m;
    EXPECT_EQ(m.acquire(kName, dir.path), Outcome::Failed);
}

TEST_F(MarkerTest, DefaultDirectoryIsTheRuntimeDirectoryWhenItIsOurs) {
    const std::string fallback = "/tmp/kt6143r-" + std::to_string(::geteuid());
    {
        ScopedEnv env("XDG_RUNTIME_DIR", dir.path.c_str());
        EXPECT_EQ(Marker::defaultDirectory(), dir.path);
        Marker m;
        EXPECT_EQ(m.acquire(kName), Outcome::First);
        EXPECT_TRUE(fs::exists(lockPath));
    }
    {
        ScopedEnv env("XDG_RUNTIME_DIR", "relative/run");
        EXPECT_EQ(Marker::defaultDirectory(), fallback);
    }
    {
        ScopedEnv env("XDG_RUNTIME_DIR", nullptr);
        EXPECT_EQ(Marker::defaultDirectory(), fallback);
    }
    {
        ::chmod(dir.path.c_str(), 0777);
        ScopedEnv env("XDG_RUNTIME_DIR", dir.path.c_str());
        EXPECT_EQ(Marker::defaultDirectory(), fallback);
        ::chmod(dir.path.c_str(), 0700);
    }
}

}  // namespace
