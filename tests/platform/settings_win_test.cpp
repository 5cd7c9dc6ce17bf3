// The settings file on Windows: our own INI code over whole-file
// replacement, in a folder of the test's own.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/settingsFile.h"
#include "platform/userDirs.h"
#include "platform/wholeFile.h"

namespace {

namespace fs = std::filesystem;

// The process id and the test's name make the folder unique, so tests run side by side do not meet
// in it. ini is built from dir and therefore has to come after it.
struct WinSettings : ::testing::Test {
    fs::path dir = fs::temp_directory_path() /
                   ("kt-settings-" + std::to_string(GetCurrentProcessId()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::string ini = (dir / "kt6143r.INI").string();

    WinSettings() { fs::create_directories(dir); }
    ~WinSettings() override {
        // Windows does not delete a file marked read-only, and one test sets that mark. Where
        // there is no such file the call just fails, and its result is not used.
        SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_NORMAL);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string contents() const {
        // Text mode would turn "\r\n" into "\n" and hide the line ends these tests compare.
        std::ifstream in(ini, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const auto& e : fs::directory_iterator(dir)) n.push_back(e.path().filename().string());
        return n;
    }
};

TEST_F(WinSettings, WritingKeepsEveryOtherLineAndLeavesNoTemporaryFile) {
    // The unnamed stream closes at the end of the statement, so no open handle of the test stands
    // in the way when the file is replaced.
    std::ofstream(ini, std::ios::binary) << "; by hand\r\n[Ports]\r\nCOM9=\\\\.\\COM12\r\n[global]\r\ncomport=2\r\n";
    ASSERT_TRUE(platform::writeSetting(ini, "Global", "ComPort", "7"));
    EXPECT_EQ(platform::readSettingInt(ini, "Global", "ComPort", 1), 7);
    EXPECT_EQ(platform::readSetting(ini, "Ports", "COM9"), "\\\\.\\COM12");
    const std::string s = contents();
    // A position of 0 means that all text before the changed line, including the header in its old
    // spelling, is still there byte for byte. The changed line is checked by reading it back
    // above.
    EXPECT_EQ(s.find("; by hand\r\n[Ports]\r\nCOM9=\\\\.\\COM12\r\n[global]\r\n"), 0u) << s;
    EXPECT_EQ(names(), std::vector<std::string>{"kt6143r.INI"});

    // A new file in a new place.
    const std::string fresh = (dir / "new.INI").string();
    ASSERT_TRUE(platform::writeSetting(fresh, "Global", "ComPort", "3"));
    EXPECT_EQ(platform::readSettingInt(fresh, "Global", "ComPort", 1), 3);
    // With Windows line ends, as the profile functions write them.
    ASSERT_TRUE(platform::writeSetting(fresh, "Ports", "COM3", "sim"));
    std::ifstream in(fresh, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // The first write creates the file with "\r\n", and the second adds its section behind the
    // existing one with the same line ends.
    EXPECT_EQ(text.str(), "[Global]\r\nComPort=3\r\n[Ports]\r\nCOM3=sim\r\n");
}

TEST_F(WinSettings, AReadOnlyFileIsLeftAsItIs) {
    std::ofstream(ini, std::ios::binary) << "[Global]\r\nComPort=2\r\n";
    ASSERT_TRUE(SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_READONLY));
    const platform::FileWrite w = platform::writeSetting(ini, "Global", "ComPort", "9");
    EXPECT_EQ(w.outcome, platform::FileWrite::Outcome::Refused);
    // Here the folder is known, so the whole message can be compared, path included.
    EXPECT_EQ(w.reason, ini + " is read-only");
    EXPECT_EQ(contents(), "[Global]\r\nComPort=2\r\n");
    EXPECT_EQ(names(), std::vector<std::string>{"kt6143r.INI"});
}

TEST_F(WinSettings, WhatCannotBeReadIsToldApartFromWhatIsMissing) {
    std::string bytes;
    EXPECT_EQ(platform::readWholeFile((dir / "none.INI").string(), bytes), platform::FileRead::Missing);
    EXPECT_EQ(platform::readWholeFile((dir / "no-dir" / "x.INI").string(), bytes), platform::FileRead::Missing);
    std::string why;
    EXPECT_EQ(platform::readWholeFile(dir.string(), bytes, &why), platform::FileRead::Failed);
    EXPECT_EQ(why, "it is a folder");
    const std::string big = (dir / "big.INI").string();
    std::ofstream(big, std::ios::binary) << std::string(platform::kWholeFileLimit + 1, 'x');
    EXPECT_EQ(platform::readWholeFile(big, bytes, &why), platform::FileRead::Failed);
    EXPECT_EQ(why, "it is larger than 1 MiB, more than any settings file holds");
    // The null device is an empty file: no settings.
    for (const char* null : {"NUL", "nul", "\\\\.\\NUL"}) {
        EXPECT_EQ(platform::readWholeFile(null, bytes, &why), platform::FileRead::Ok) << null << ": " << why;
        EXPECT_EQ(bytes, "");
    }
    EXPECT_EQ(platform::replaceWholeFile(dir.string(), "x").outcome, platform::FileWrite::Outcome::Refused);
    // A folder that is not there: the step that fails says why.
    const platform::FileWrite w = platform::replaceWholeFile((dir / "no-dir" / "x.INI").string(), "x");
    EXPECT_EQ(w.outcome, platform::FileWrite::Outcome::Failed);
    EXPECT_EQ(w.osError, ERROR_PATH_NOT_FOUND) << w.reason;
}

TEST_F(WinSettings, FoldersAreMadeAndProbedForWriting) {
    const std::string deep = (dir / "a" / "b" / "kt6143r").string();
    EXPECT_TRUE(platform::makePrivateDirectories(deep));
    EXPECT_TRUE(platform::makePrivateDirectories(deep));  // already there
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(platform::directoryWritable(deep));
    EXPECT_TRUE(fs::is_empty(deep));  // the probe went
    EXPECT_FALSE(platform::directoryWritable((dir / "missing").string()));
    std::ofstream((dir / "file").string()) << "x";
    // A regular file stands where a parent folder would have to be, so the path cannot be made.
    EXPECT_FALSE(platform::makePrivateDirectories((dir / "file" / "sub").string()));
}

// An administrator's copy below Program Files keeps its settings in %APPDATA%.
TEST_F(WinSettings, SettingsStayOutOfProgramFilesAndWindows) {
    EXPECT_TRUE(platform::userOwnsDirectory(dir.string()));
    EXPECT_FALSE(platform::userOwnsDirectory((dir / "missing").string()));
    for (const char* variable : {"ProgramFiles", "SystemRoot"}) {
        const char* v = std::getenv(variable);
        ASSERT_NE(v, nullptr) << variable;
        EXPECT_FALSE(platform::userOwnsDirectory(v)) << v;
        // A trailing backslash must not change the answer.
        EXPECT_FALSE(platform::userOwnsDirectory(std::string(v) + "\\")) << v;
    }
    const fs::path inside = fs::path(std::getenv("ProgramFiles")) / "kt6143r-own-test";
    // This process makes the folder itself, yet the answer must still be no: the place decides,
    // not who created it. This form throws on failure, so the test needs the right to write below
    // Program Files.
    fs::create_directories(inside);
    EXPECT_FALSE(platform::userOwnsDirectory(inside.string()));
    std::error_code ec;
    fs::remove_all(inside, ec);
}

TEST(WinUserDirs, TheConfigurationFolderIsAppData) {
    const char* appData = std::getenv("APPDATA");
    ASSERT_NE(appData, nullptr);
    // The folder is returned exactly as the variable gives it, with no program name added.
    EXPECT_EQ(platform::userConfigDirectory(), appData);
}

}  // namespace
