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

#include "windowFixture.h"

namespace {

// The program under test, as this process can open it.
std::string programPath() {
    std::string p = KT6143R_EXE;
    if (!p.empty() && p[0] == '/') {  // built on a POSIX host: wine's drive Z: is its root
        for (char& c : p)
            if (c == '/') c = '\\';
        p = "Z:" + p;
    }
    return p;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A private copy of the program: its settings file lies beside it.
struct Sandbox {
    win32test::TempDir dir;
    std::string exe = dir.file("kt6143r.exe");
    std::string settings = dir.file("kt6143r.INI");

    Sandbox() { EXPECT_TRUE(CopyFileA(programPath().c_str(), exe.c_str(), FALSE)) << programPath(); }

    struct Process {
        PROCESS_INFORMATION pi{};
        bool started = false;
        ~Process() {
            if (!started) return;
            if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 99);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
        // The exit code, or -1 when the program did not end within `ms`.
        int wait(DWORD ms) {
            if (WaitForSingleObject(pi.hProcess, ms) != WAIT_OBJECT_0) return -1;
            DWORD code = 0;
            GetExitCodeProcess(pi.hProcess, &code);
            return static_cast<int>(code);
        }
        // The program's main window, once it has one.
        HWND window() const {
            struct Search {
                DWORD pid;
                HWND found;
            } s{pi.dwProcessId, nullptr};
            EnumWindows(
                [](HWND w, LPARAM p) -> BOOL {
                    auto* s = reinterpret_cast<Search*>(p);
                    DWORD pid = 0;
                    GetWindowThreadProcessId(w, &pid);
                    char cls[16] = {};
                    GetClassNameA(w, cls, sizeof cls);
                    if (pid != s->pid || std::string(cls) != "TForm1") return TRUE;
                    s->found = w;
                    return FALSE;
                },
                reinterpret_cast<LPARAM>(&s));
            return s.found;
        }
    };

    // Starts the program with `args`; its output goes to out() and err().
    // Each run writes files of its own: a process that the program starts
    // (wine's desktop) may keep the inherited handles of the first one open.
    void start(Process& p, const std::string& args) {
        ++runs;
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        HANDLE out = CreateFileA(outFile().c_str(), GENERIC_WRITE, share, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
        HANDLE err = CreateFileA(errFile().c_str(), GENERIC_WRITE, share, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
        STARTUPINFOA si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = out;
        si.hStdError = err;
        std::string command = "\"" + exe + "\" " + args;
        p.started = CreateProcessA(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.path().c_str(),
                                   &si, &p.pi) != FALSE;
        CloseHandle(out);
        CloseHandle(err);
        ASSERT_TRUE(p.started) << GetLastError();
    }
    // Runs the program to its end; its exit code (-1: it did not end).
    int run(const std::string& args, DWORD ms = 20000) {
        Process p;
        start(p, args);
        return p.wait(ms);
    }
    std::string outFile() const { return dir.file("out" + std::to_string(runs) + ".txt"); }
    std::string errFile() const { return dir.file("err" + std::to_string(runs) + ".txt"); }
    std::string out() const { return readFile(outFile()); }
    std::string err() const { return readFile(errFile()); }
    int runs = 0;
};

}  // namespace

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
