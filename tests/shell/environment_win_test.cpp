// Where the settings file lives on Windows: beside the exe, whichever
// separator the path uses; under %APPDATA% when that folder takes no files.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>

#include "shell/environment.h"

namespace {

namespace fs = std::filesystem;

TEST(WinEnvironment, TheSettingsFileSitsBesideTheExecutable) {
    struct Case {
        const char* exe;
        bool writable;
        const char* configHome;
        const char* settings;
    };
    const Case cases[] = {
        {"C:\\Tools\\KT\\kt6143r.exe", true, "C:\\Users\\tech\\AppData\\Roaming", "C:\\Tools\\KT\\kt6143r.INI"},
        {"C:/Tools/KT/kt6143r.exe", true, "", "C:/Tools/KT/kt6143r.INI"},
        {"D:\\kt.v2\\kt6143r", true, "", "D:\\kt.v2\\kt6143r.INI"},
        {"\\\\bench\\tools\\kt6143r.exe", true, "", "\\\\bench\\tools\\kt6143r.INI"},
        {"C:\\Program Files\\KT\\kt6143r.exe", false, "C:\\Users\\tech\\AppData\\Roaming",
         "C:\\Users\\tech\\AppData\\Roaming\\kt6143r\\kt6143r.INI"},
        {"C:\\Program Files\\KT\\kt6143r.exe", false, "", "C:\\Program Files\\KT\\kt6143r.INI"},
    };
    for (const Case& c : cases) {
        std::string checked;
        const SettingsPlaces places{c.configHome, [&](const std::string& dir) {
                                        checked = dir;
                                        return c.writable;
                                    }};
        EXPECT_EQ(settingsPathForExecutable(c.exe, places), c.settings) << c.exe;
        EXPECT_EQ(fs::path(checked), fs::path(c.exe).parent_path() / "") << c.exe;
    }
}

TEST(WinEnvironment, ThePortIsReadAndWrittenBesideTheRunningExecutable) {
    // The real executable of this test: its folder is writable here.
    char exe[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, exe, MAX_PATH), 0u);
    const fs::path ini = fs::path(exe).replace_extension(".INI");
    fs::remove(ini);
    const std::string scope = fs::temp_directory_path().string() + std::to_string(GetCurrentProcessId());
    {
        shell::Environment env("KT-6143R environ test", {"", scope});
        ASSERT_TRUE(env.isFirstInstance());
        EXPECT_EQ(env.settingsPath(), ini.string());
        EXPECT_EQ(env.portNumber(), 1);
        env.setPortNumber(7);
    }
    std::ifstream in(ini);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("[Global]"), std::string::npos) << text;
    EXPECT_NE(text.find("ComPort=7"), std::string::npos) << text;
    in.close();
    {
        shell::Environment env("KT-6143R environ test", {"", scope});
        EXPECT_EQ(env.portNumber(), 7);
    }
    fs::remove(ini);
}

}  // namespace
