#include <gtest/gtest.h>

#include "scopedEnv.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/singleInstance.h"

namespace fs = std::filesystem;
using Marker = platform::SingleInstanceMarker;
using Outcome = Marker::Outcome;

namespace {

constexpr const char* kName = "Zarn KT-6143R APP Exclusive Mutex";

struct MarkerDir {
    std::string path;
    MarkerDir() {
        std::string tmpl = (fs::temp_directory_path() / "kt-marker-XXXXXX").string();
        path = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~MarkerDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

struct MarkerTest : ::testing::Test {
    MarkerDir dir;
    std::string lockPath = dir.path + "/" + Marker::fileNameFor(kName);
    void SetUp() override { ASSERT_FALSE(dir.path.empty()); }
};

TEST(MarkerName, BecomesASafeFileName) {
    EXPECT_EQ(Marker::fileNameFor(kName), "Zarn_KT-6143R_APP_Exclusive_Mutex.lock");
    EXPECT_EQ(Marker::fileNameFor("../a/b\\c"), ".._a_b_c.lock");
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
    const ssize_t got = ::read(pipeFds[0], &report, 1);  // EOF if the child died
    ::close(pipeFds[0]);

    Marker here;
    const Outcome whileAlive = here.acquire(kName, dir.path);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    ASSERT_EQ(got, 1);
    EXPECT_EQ(report, '1');
    EXPECT_EQ(whileAlive, Outcome::Taken);
    EXPECT_TRUE(WIFSIGNALED(status));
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
        MarkerDir place;
        ASSERT_FALSE(place.path.empty());
        const std::string lock = place.path + "/" + Marker::fileNameFor(kName);
        c.plant(place.path, lock);
        Marker m;
        EXPECT_EQ(m.acquire(kName, c.directory(place.path)), Outcome::Failed) << c.what;
        EXPECT_FALSE(m.held()) << c.what;
        EXPECT_NE(m.failure().find(place.path), std::string::npos) << c.what << ": " << m.failure();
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
    ASSERT_EQ(::chown(lockPath.c_str(), 65534, 65534), 0);
    Marker m;
    EXPECT_EQ(m.acquire(kName, dir.path), Outcome::Failed);
}

// The per-user marker, under a name of this test's own so that a window
// the developer has open does not count.
struct UserMarkerTest : MarkerTest {
    std::string name = "kt6143r test marker " + std::to_string(::getpid());
    std::string fallbackLock = Marker::defaultDirectory() + "/" + Marker::fileNameFor(name);
    void TearDown() override { ::unlink(fallbackLock.c_str()); }
};

TEST_F(UserMarkerTest, OneCopyPerUserWhateverTheRuntimeDirectorySays) {
    MarkerDir other;
    ASSERT_FALSE(other.path.empty());
    Marker first;
    {
        ScopedEnv env("XDG_RUNTIME_DIR", dir.path.c_str());
        ASSERT_EQ(first.acquire(name), Outcome::First);
    }
    const char* const runtimes[] = {other.path.c_str(), nullptr, "relative/run", dir.path.c_str()};
    for (const char* runtime : runtimes) {
        SCOPED_TRACE(runtime ? runtime : "(unset)");
        ScopedEnv env("XDG_RUNTIME_DIR", runtime);
        EXPECT_EQ(Marker::defaultDirectory(), "/tmp/kt6143r-" + std::to_string(::geteuid()));
        Marker later;
        EXPECT_EQ(later.acquire(name), Outcome::Taken);
        EXPECT_FALSE(later.held());
    }
    EXPECT_TRUE(fs::is_empty(dir.path));  // nothing left in the runtime directory
    EXPECT_TRUE(fs::exists(fallbackLock));  // the holder keeps the lock file as well
    first.release();
    Marker again;
    EXPECT_EQ(again.acquire(name), Outcome::First);
}

// A socket at our name that we cannot vouch for: the marker falls back to
// the lock file, on which every copy of ours then agrees.
int squatName(const std::string& name, bool listening) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string key = "kt6143r/" + std::to_string(::geteuid()) + "/" + name;
    std::memcpy(addr.sun_path + 1, key.data(), key.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + key.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0) return -1;
    if (listening && ::listen(fd, 4) != 0) return -1;
    return fd;
}

TEST_F(UserMarkerTest, AStrangerAtTheNameLeadsToTheLockFile) {
    // Bound but deaf: no holder of ours ever stays like that.
    const std::string safe = Marker::fileNameFor(name).substr(0, Marker::fileNameFor(name).size() - 5);
    const int deaf = squatName(safe, false);
    ASSERT_GE(deaf, 0);
    {
        Marker first, later;
        EXPECT_EQ(first.acquire(name), Outcome::First);
        EXPECT_TRUE(fs::exists(fallbackLock));
        EXPECT_EQ(later.acquire(name), Outcome::Taken);
    }
    ::close(deaf);
    ::unlink(fallbackLock.c_str());

    if (::geteuid() != 0) GTEST_SKIP() << "only root can listen as another user";
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const uid_t me = ::geteuid();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        // The name of user `me`, taken by user 65534.
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string key = "kt6143r/" + std::to_string(me) + "/" + safe;
        std::memcpy(addr.sun_path + 1, key.data(), key.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + key.size());
        const char ok = ::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0 ? '1' : '0';
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const char bound = ok == '1' && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), length) == 0 &&
                                   ::listen(fd, 4) == 0
                               ? '1'
                               : '0';
        if (::write(pipeFds[1], &bound, 1) != 1) ::_exit(1);
        for (;;) ::pause();
    }
    ::close(pipeFds[1]);
    char bound = 0;
    const ssize_t got = ::read(pipeFds[0], &bound, 1);
    ::close(pipeFds[0]);
    Outcome firstOutcome, laterOutcome;
    {
        Marker first, later;
        firstOutcome = first.acquire(name);
        laterOutcome = later.acquire(name);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_EQ(got, 1);
    ASSERT_EQ(bound, '1');
    EXPECT_EQ(firstOutcome, Outcome::First);
    EXPECT_EQ(laterOutcome, Outcome::Taken);
}

// Anyone can fill the queue of askers at a name, which then answers no one:
// a stranger doing so does not keep this copy from starting, and a holder of
// ours whose queue is full is still found, through its lock file.
TEST_F(UserMarkerTest, AFullQueueAtTheNameIsDecidedByTheLockFile) {
    const std::string safe = Marker::fileNameFor(name).substr(0, Marker::fileNameFor(name).size() - 5);
    auto fill = [](const std::string& key) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path + 1, key.data(), key.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + key.size());
        for (int i = 0; i < 100000; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), length);
            const int err = errno;
            ::close(fd);  // the connection stays queued until accepted
            if (rc != 0) return err == EAGAIN;
        }
        return false;
    };
    const std::string key = "kt6143r/" + std::to_string(::geteuid()) + "/" + safe;
    {
        const int squat = squatName(safe, true);
        ASSERT_GE(squat, 0);
        ASSERT_TRUE(fill(key));
        Marker first, later;
        EXPECT_EQ(first.acquire(name), Outcome::First);
        EXPECT_EQ(later.acquire(name), Outcome::Taken);
        ::close(squat);
    }
    ::unlink(fallbackLock.c_str());
    Marker first;
    ASSERT_EQ(first.acquire(name), Outcome::First);
    ASSERT_TRUE(fill(key));
    Marker later;
    EXPECT_EQ(later.acquire(name), Outcome::Taken);
}

}  // namespace
