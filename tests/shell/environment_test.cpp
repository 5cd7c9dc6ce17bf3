#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/wholeFile.h"
#include "shell/environment.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kMutex = "Zarn KT-6143R APP Exclusive Mutex";

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void spit(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

struct EnvironmentTest : ::testing::Test {
    std::string root;
    std::string settings;
    std::string markers;

    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "kt-environ-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        settings = root + "/kt6143r.INI";
        markers = root + "/run";
        ASSERT_EQ(::mkdir(markers.c_str(), 0700), 0);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    std::unique_ptr<shell::Environment> make() const {
        return std::make_unique<shell::Environment>(kMutex, shell::Environment::Places{settings, markers});
    }
};

TEST_F(EnvironmentTest, StartsOnThePortTheSettingsFileHoldsWhenItIsInRange) {
    struct Case {
        const char* contents;  // nullptr: no file
        std::int32_t port;
    };
    const Case cases[] = {
        {nullptr, 1},
        {"[Global]\r\nComPort=256\r\n", 256},
        {"[Global]\r\nComPort=257\r\n", 1},
        {"[Global]\r\nComPort=0\r\n", 1},
        {"[Global]\r\nComPort=-3\r\n", 1},
        {"[Global]\r\nComPort=abc\r\n", 1},
        {"[Global]\r\nComPort=0x10\r\n", 16},
        {"[Global]\r\nComPort=\r\n", 1},
        {"[Other]\r\nComPort=5\r\n", 1},
        {"[global]\nCOMPORT = 3\n", 3},
    };
    for (const auto& c : cases) {
        fs::remove(settings);
        if (c.contents) spit(settings, c.contents);
        shell::Environment env(kMutex, {settings, markers});
        EXPECT_TRUE(env.isFirstInstance());
        EXPECT_EQ(env.portNumber(), c.port) << (c.contents ? c.contents : "(no file)");
    }
}

// The [Ports] mapping is read with the port, once: an edit afterwards
// waits for the next start, and every plan of the run uses one copy.
TEST_F(EnvironmentTest, ReadsThePortMappingOnceWithThePort) {
    spit(settings, "[Global]\nComPort=3\n[Ports]\nCOM3=sim\nCOM4=/dev/ttyACM0\n");
    auto env = make();
    EXPECT_EQ(env->portMap().source, settings);
    EXPECT_EQ(portPath(3, env->portMap()), "sim");
    EXPECT_EQ(portPath(4, env->portMap()), "/dev/ttyACM0");
    spit(settings, "[Global]\nComPort=3\n[Ports]\nCOM3=/dev/ttyS0\n");
    EXPECT_EQ(portPath(3, env->portMap()), "sim");
}

// A value that cannot be a port is said, with the port used instead; a
// file or key that is simply not there is not.
TEST_F(EnvironmentTest, AnUnusablePortSettingIsSaidAndCOM1UsedInstead) {
    using namespace std::string_literals;
    struct Case {
        std::string contents;  // empty: no file
        std::int32_t port;
        const char* problem;  // part of what is said; nullptr: nothing
    };
    const Case cases[] = {
        {"", 1, nullptr},
        {"[Other]\r\nx=1\r\n", 1, nullptr},
        {"\xEF\xBB\xBF[Global]\r\nComPort=5\r\n", 5, nullptr},
        {"[Global]\r\nComPort=12a\r\n", 1, "ComPort=12a in [Global] of "},
        {"[Global]\r\nComPort=-1\r\n", 1, "is not a COM port number from 1 to 256; COM1 is used instead"},
        {"[Global]\r\nComPort=0\r\n", 1, "ComPort=0 "},
        {"[Global]\r\nComPort=257\r\n", 1, "ComPort=257 "},
        {"[Global]\r\nComPort=999999999999\r\n", 1, "ComPort=999999999999 "},
        {"[Global]\r\nComPort=\r\n", 1, "ComPort= "},
        {"[Global]\r\nComPort=\x1b[2J\r\n", 1, "ComPort=\\x1b[2J "},
        {"[Global]\r\nComPort=\0" "5\r\n"s, 1, "ComPort=\\x005 "},
        {"[Global]\n\0\nComPort=5\n"s, 5, nullptr},
        {"[Global]\rComPort=5\r", 1, "ends its lines with CR alone, so its ComPort= cannot be read; COM1 is used instead"},
        {"\xFF\xFE[\0G\0]\0"s, 1, "is written in UTF-16"},
        {"[Glo\0bal]\nComPort=5\n"s, 1, "holds NUL bytes"},
        {"[Global]\nComPort=5\n" + std::string(platform::kWholeFileLimit, ';'), 1,
         " cannot be read (it is larger than 1 MiB, more than any settings file holds), so its ComPort= is not known; "
         "COM1 is used instead"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contents);
        fs::remove(settings);
        if (!c.contents.empty()) spit(settings, c.contents);
        const StoredPort stored = readStoredPort(settings, 1);
        EXPECT_EQ(stored.port, c.port);
        shell::Environment env(kMutex, {settings, markers});
        EXPECT_EQ(env.portNumber(), c.port);
        EXPECT_EQ(env.portSettingProblem(), stored.problem);
        if (c.problem) {
            EXPECT_NE(stored.problem.find(c.problem), std::string::npos) << stored.problem;
            EXPECT_NE(stored.problem.find(settings), std::string::npos) << stored.problem;
        } else {
            EXPECT_EQ(stored.problem, "");
        }
    }
}

TEST_F(EnvironmentTest, SetPortNumberTakesOnlyPortsInRange) {
    auto env = make();
    EXPECT_EQ(env->portMin(), 1);
    EXPECT_EQ(env->portMax(), 256);
    EXPECT_EQ(env->setPortNumber(5), 5);
    EXPECT_EQ(env->setPortNumber(0), 5);
    EXPECT_EQ(env->setPortNumber(257), 5);
    EXPECT_EQ(env->setPortNumber(-1), 5);
    EXPECT_EQ(env->setPortNumber(256), 256);
    EXPECT_EQ(env->setPortNumber(1), 1);
    EXPECT_EQ(env->portNumber(), 1);
}

TEST_F(EnvironmentTest, ChosenPortIsWrittenAtTheEndAndReadAtTheNextStart) {
    {
        auto env = make();
        EXPECT_EQ(env->setPortNumber(7), 7);
        EXPECT_FALSE(fs::exists(settings));  // only at the end
    }
    EXPECT_EQ(slurp(settings), "[Global]\nComPort=7\n");
    auto next = make();
    EXPECT_EQ(next->portNumber(), 7);
}

TEST_F(EnvironmentTest, WriteKeepsTheRestOfTheFile) {
    const std::string before = "; site notes\r\n[Global]\r\nComPort=3\r\nOperator=line 2\r\n\r\n[Extra]\r\nx=1\r\n";
    spit(settings, before);
    {
        auto env = make();
        env->setPortNumber(12);
    }
    EXPECT_EQ(slurp(settings),
              "; site notes\r\n[Global]\r\nComPort=12\r\nOperator=line 2\r\n\r\n[Extra]\r\nx=1\r\n");
}

TEST_F(EnvironmentTest, ALaterCopyNeitherReadsNorWritesTheSettings) {
    const std::string before = "[Global]\nComPort=9\n";
    spit(settings, before);
    auto first = make();
    ASSERT_TRUE(first->isFirstInstance());
    EXPECT_EQ(first->portNumber(), 9);
    {
        auto second = make();
        EXPECT_FALSE(second->isFirstInstance());
        EXPECT_EQ(second->portNumber(), 1);
        second->setPortNumber(5);
    }
    EXPECT_EQ(slurp(settings), before);
    first->setPortNumber(4);
    first.reset();
    EXPECT_EQ(slurp(settings), "[Global]\nComPort=4\n");
    // With the first copy gone the next one is first again.
    EXPECT_TRUE(make()->isFirstInstance());
}

// The user's own marker, in scopes of this test's own: copies in one scope
// meet, copies in another do not.
TEST_F(EnvironmentTest, AnInstanceScopeKeepsSandboxesApart) {
    const std::string scope = "environ-test-" + std::to_string(::getpid());
    const char* old = std::getenv(kInstanceScopeVariable);
    const std::string saved = old ? old : "";
    ::setenv(kInstanceScopeVariable, scope.c_str(), 1);
    {
        shell::Environment first(kMutex, {settings, ""});
        shell::Environment second(kMutex, {settings, ""});
        ::setenv(kInstanceScopeVariable, (scope + "-other").c_str(), 1);
        shell::Environment other(kMutex, {settings, ""});
        EXPECT_TRUE(first.isFirstInstance());
        EXPECT_FALSE(second.isFirstInstance());
        EXPECT_TRUE(other.isFirstInstance());
    }
    if (old)
        ::setenv(kInstanceScopeVariable, saved.c_str(), 1);
    else
        ::unsetenv(kInstanceScopeVariable);
}

// Nobody can keep a copy from starting by spoiling its marker's place: it
// starts, as the first copy, and says why it could not check.
TEST_F(EnvironmentTest, AMarkerThatCannotBeMadeIsSaidAndTheCopyStartsAnyway) {
    spit(settings, "[Global]\nComPort=9\n");
    {
        shell::Environment env(kMutex, {settings, root + "/no-such-dir"});
        EXPECT_TRUE(env.isFirstInstance());
        EXPECT_EQ(env.portNumber(), 9);
        EXPECT_EQ(env.markerProblem(), "cannot tell whether another copy is running (cannot open " + root +
                                           "/no-such-dir: No such file or directory); this one starts anyway");
        env.setPortNumber(3);
    }
    EXPECT_EQ(slurp(settings), "[Global]\nComPort=3\n");
    // A place writable by others is no better.
    ASSERT_EQ(::chmod(markers.c_str(), 0777), 0);
    shell::Environment env(kMutex, {settings, markers});
    EXPECT_TRUE(env.isFirstInstance());
    EXPECT_NE(env.markerProblem().find(markers + " is not a directory of this user's alone"), std::string::npos)
        << env.markerProblem();
}

TEST_F(EnvironmentTest, WritingMakesAMissingUserDirectoryAndSurvivesAFailedWrite) {
    const std::string perUser = root + "/config/kt6143r/kt6143r.INI";
    {
        shell::Environment env(kMutex, {perUser, markers});
        env.setPortNumber(2);
    }
    EXPECT_EQ(slurp(perUser), "[Global]\nComPort=2\n");
    struct stat st {};
    ASSERT_EQ(::stat((root + "/config/kt6143r").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // A directory where the file should be: the write is refused, and the
    // handler is told when the destructor is the one that finds out.
    const std::string blocked = root + "/blocked.INI";
    fs::create_directory(blocked);
    std::vector<platform::FileWrite> told;
    {
        shell::Environment env(kMutex, {blocked, markers});
        env.setSaveFailureHandler([&](const platform::FileWrite& r) { told.push_back(r); });
        env.setPortNumber(3);
    }
    EXPECT_TRUE(fs::is_directory(blocked));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].outcome, platform::FileWrite::Outcome::Refused);
    EXPECT_EQ(settingsNotSavedText(blocked, told[0]),
              "The settings were not saved: " + blocked +
                  " is not a regular file.\nThe COM port chosen in this run is not kept for the next start.");
}

TEST_F(EnvironmentTest, AnExplicitSaveWritesOnceAndReportsItself) {
    std::vector<platform::FileWrite> told;
    {
        shell::Environment env(kMutex, {settings, markers});
        env.setSaveFailureHandler([&](const platform::FileWrite& r) { told.push_back(r); });
        env.setPortNumber(4);
        EXPECT_TRUE(env.saveSettings());
        EXPECT_EQ(slurp(settings), "[Global]\nComPort=4\n");
        // Changed after the save: the destructor does not write again.
        env.setPortNumber(5);
        ::chmod(settings.c_str(), 0444);
        EXPECT_TRUE(env.saveSettings());
    }
    EXPECT_EQ(slurp(settings), "[Global]\nComPort=4\n");
    EXPECT_TRUE(told.empty());

    // A read-only file: the save says so, the file stays.
    shell::Environment env(kMutex, {settings, markers});
    env.setPortNumber(6);
    const platform::FileWrite r = env.saveSettings();
    EXPECT_EQ(r.outcome, platform::FileWrite::Outcome::Refused);
    EXPECT_EQ(r.reason, settings + " is read-only");
    EXPECT_EQ(slurp(settings), "[Global]\nComPort=4\n");
}

struct PathCase {
    const char* exe;
    bool own;
    const char* configHome;
    const char* expected;
    const char* dirAsked;  // nullptr: no question expected
};

TEST(SettingsPath, ReplacesTheExtensionAndMovesOutOfPlacesNotTheUsersOwn) {
    const PathCase cases[] = {
        {"/opt/kt/bin/kt6143r", true, "/home/u/.config", "/opt/kt/bin/kt6143r.INI", "/opt/kt/bin/"},
        {"/opt/kt/bin/kt6143r.exe", true, "/home/u/.config", "/opt/kt/bin/kt6143r.INI", "/opt/kt/bin/"},
        {"/opt/kt.v2/bin/kt6143r", true, "", "/opt/kt.v2/bin/kt6143r.INI", "/opt/kt.v2/bin/"},
        {"/opt/kt.v2/bin/kt.6143r.bin", true, "", "/opt/kt.v2/bin/kt.6143r.INI", "/opt/kt.v2/bin/"},
        {"/usr/bin/kt6143r", false, "/home/u/.config", "/home/u/.config/kt6143r/kt6143r.INI", "/usr/bin/"},
        {"/usr/bin/kt6143r.bin", false, "/cfg/", "/cfg/kt6143r/kt6143r.INI", "/usr/bin/"},
        {"/usr/bin/kt6143r", false, "", "/usr/bin/kt6143r.INI", "/usr/bin/"},
        {"kt6143r", true, "", "kt6143r.INI", "."},
        {"/kt6143r", true, "", "/kt6143r.INI", "/"},
        {"", true, "/cfg", "", nullptr},
    };
    for (const auto& c : cases) {
        std::vector<std::string> asked;
        const SettingsPlaces places{c.configHome, [&](const std::string& d) {
                                        asked.push_back(d);
                                        return c.own;
                                    }};
        EXPECT_EQ(settingsPathForExecutable(c.exe, places), c.expected) << c.exe;
        if (c.dirAsked) EXPECT_EQ(asked, std::vector<std::string>{c.dirAsked}) << c.exe;
        else EXPECT_TRUE(asked.empty()) << c.exe;
    }
}

TEST_F(EnvironmentTest, RealPathsUseTheExecutablesDirectoryWhenItIsWritable) {
    EXPECT_EQ(settingsPathForExecutable(root + "/kt6143r"), root + "/kt6143r.INI");
    EXPECT_EQ(windowSettingsPath(root + "/kt6143r-flash"), root + "/kt6143r.INI");
    EXPECT_EQ(windowSettingsPath(""), "");
}

// A per-user installer's folder is the user's and writable, yet the
// uninstaller removes it: the file it leaves there sends the settings to
// the user's directory, for the window and the writer alike.
TEST_F(EnvironmentTest, RealPathsMoveToTheUserDirectoryBesideAnInstallersMarker) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", (root + "/cfg").c_str(), 1);
    const std::string beside = settingsPathForExecutable(root + "/kt6143r");
    EXPECT_FALSE(installedCopy(root));
    std::ofstream(root + "/" + kInstalledMarker) << "installed\n";
    EXPECT_TRUE(installedCopy(root));
    EXPECT_TRUE(installedCopy(root + "/"));
    const std::string installed = settingsPathForExecutable(root + "/kt6143r");
    const std::string forWriter = windowSettingsPath(root + "/kt6143r-flash");
    if (old) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(beside, root + "/kt6143r.INI");
    EXPECT_EQ(installed, root + "/cfg/kt6143r/kt6143r.INI");
    EXPECT_EQ(forWriter, root + "/cfg/kt6143r/kt6143r.INI");
}

TEST_F(EnvironmentTest, RealPathsMoveToTheUserDirectoryWhenTheExecutablesIsReadOnly) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    const std::string bin = root + "/bin";
    ASSERT_EQ(::mkdir(bin.c_str(), 0500), 0);
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", (root + "/cfg").c_str(), 1);
    const std::string path = settingsPathForExecutable(bin + "/kt6143r");
    if (old) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(path, root + "/cfg/kt6143r/kt6143r.INI");
    ::chmod(bin.c_str(), 0700);
}


// The hands-free keys beside the port: read when they make sense, left
// unset otherwise, and the file written back with them as they were.
TEST_F(EnvironmentTest, HandsFreeKeysAreReadAndNeverWritten) {
    struct Case {
        const char* keys;
        std::optional<std::int32_t> attempts;
        std::optional<bool> wait;
    };
    const Case cases[] = {
        {"", std::nullopt, std::nullopt},
        {"ConnectAttempts=0\r\nWaitForPort=1\r\n", 0, true},
        {"ConnectAttempts=5\r\nWaitForPort=0\r\n", 5, false},
        {"ConnectAttempts=-1\r\nWaitForPort=yes\r\n", std::nullopt, std::nullopt},
        {"ConnectAttempts=\r\n", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string before = std::string("[Global]\r\nComPort=3\r\n") + c.keys + "[Extra]\r\nx=1\r\n";
        spit(settings, before);
        {
            auto env = make();
            EXPECT_EQ(env->handsFree().connectAttempts, c.attempts) << c.keys;
            EXPECT_EQ(env->handsFree().waitForPort, c.wait) << c.keys;
            env->setPortNumber(4);
        }
        std::string after = before;
        after.replace(after.find("ComPort=3"), 9, "ComPort=4");
        EXPECT_EQ(slurp(settings), after) << c.keys;
    }
}

}  // namespace
