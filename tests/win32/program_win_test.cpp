// The built kt6143r.exe as a user starts it: one copy at a time (the named
// mutex), the settings file beside the exe, written at the end however the
// window is closed, a picture on request, and the command line.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "programSandbox.h"

using win32test::readFile;
using win32test::Sandbox;

TEST(Win32Program, TheChosenPortIsWrittenBesideTheExeAtTheEnd) {
    Sandbox s;
    // A prepared file: hexadecimal is read, decimal is written back, and the
    // rest of the file stays.
    {
        std::ofstream f(s.settings, std::ios::binary);
        f << "[Other]\r\nkeep=me\r\n[Global]\r\nComPort=0x10\r\n";
    }
    ASSERT_EQ(s.run("--quit-when 7"), 0) << s.err();
    std::string text = readFile(s.settings);
    EXPECT_NE(text.find("ComPort=16"), std::string::npos) << text;
    EXPECT_NE(text.find("keep=me"), std::string::npos) << text;

    // A port chosen in this run is what the next run starts with, and writes back.
    ASSERT_EQ(s.run("--port 7 --quit-when 7"), 0) << s.err();
    ASSERT_EQ(s.run("--quit-when 7"), 0) << s.err();
    text = readFile(s.settings);
    EXPECT_NE(text.find("[Global]"), std::string::npos) << text;
    EXPECT_NE(text.find("ComPort=7"), std::string::npos) << text;
}

TEST(Win32Program, ASecondCopyEndsAtOnceAndSilently) {
    Sandbox s;
    const std::string ready = s.dir.file("ready.bmp");
    Sandbox::Process first;
    s.start(first, "--port 5 --shot 7:\"" + ready + "\"");
    // The first copy is up once it has drawn Ready.
    ASSERT_NE(win32test::waitForWindow([&] { return GetFileAttributesA(ready.c_str()) != INVALID_FILE_ATTRIBUTES
                                                         ? reinterpret_cast<HWND>(1) : nullptr; }, 30000),
              nullptr);
    HWND window = first.window();
    ASSERT_NE(window, nullptr);

    Sandbox::Process second;
    s.start(second, "--port 9");
    EXPECT_EQ(second.wait(10000), 0);
    EXPECT_EQ(second.window(), nullptr);
    EXPECT_EQ(GetFileAttributesA(s.settings.c_str()), INVALID_FILE_ATTRIBUTES);  // the second copy writes nothing

    // The close box ends the first copy, which writes its port.
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(first.wait(20000), 0);
    const std::string text = readFile(s.settings);
    EXPECT_NE(text.find("ComPort=5"), std::string::npos) << text;

    // The picture: a BMP of the menu bar and the client area.
    const std::string bmp = readFile(ready);
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    std::int32_t width = 0, height = 0;
    std::memcpy(&width, bmp.data() + 18, 4);
    std::memcpy(&height, bmp.data() + 22, 4);
    EXPECT_EQ(width, 554);
    EXPECT_GT(height, 356);
}

TEST(Win32Program, CommandLine) {
    Sandbox s;
    EXPECT_EQ(s.run("--help"), 0);
    EXPECT_NE(s.out().find("--simulate"), std::string::npos) << s.out();
    EXPECT_EQ(s.out().find("--shot"), std::string::npos);  // for scripts, not for users
    EXPECT_EQ(s.run("--version"), 0);
    EXPECT_EQ(s.out().rfind("kt6143r ", 0), 0u) << s.out();
    EXPECT_EQ(s.run("--no-such-option"), 2);
    EXPECT_NE(s.err().find("--no-such-option"), std::string::npos) << s.err();
    EXPECT_EQ(s.run("--port 300"), 2);
    // Its control bytes shown, not sent to the console.
    EXPECT_EQ(s.run("--port 1\x1b[2J"), 2);
    EXPECT_NE(s.err().find("'1\\x1b[2J'"), std::string::npos) << s.err();
    EXPECT_EQ(s.err().find('\x1b'), std::string::npos) << s.err();
    // None of these is a run of the tool: nothing is written.
    EXPECT_EQ(GetFileAttributesA(s.settings.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(s.run("--simulate=nonsense"), 2);
    EXPECT_NE(s.err().find("nonsense"), std::string::npos) << s.err();
}
