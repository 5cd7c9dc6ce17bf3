// The built kt6143r.exe in a directory of its own (its settings file lies
// beside it), started as a user starts it, and its windows found from
// outside the process.
#pragma once

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "windowFixture.h"

namespace win32test {

// The program under test, as this process can open it.
inline std::string programPath() {
    std::string p = KT6143R_EXE;
    if (!p.empty() && p[0] == '/') {  // built on a POSIX host: wine's drive Z: is its root
        for (char& c : p)
            if (c == '/') c = '\\';
        p = "Z:" + p;
    }
    return p;
}

inline std::string readFile(const std::string& path) {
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
        // The program's visible top-level window of class `cls` (by default
        // the main window), once it has one.
        HWND window(const std::string& cls = "TForm1") const {
            struct Search {
                DWORD pid;
                const std::string& cls;
                HWND found;
            } s{pi.dwProcessId, cls, nullptr};
            EnumWindows(
                [](HWND w, LPARAM p) -> BOOL {
                    auto* s = reinterpret_cast<Search*>(p);
                    DWORD pid = 0;
                    GetWindowThreadProcessId(w, &pid);
                    char name[64] = {};
                    GetClassNameA(w, name, sizeof name);
                    if (pid != s->pid || name != s->cls || !IsWindowVisible(w)) return TRUE;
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
        HANDLE out = CreateFileA(outFile().c_str(), GENERIC_WRITE, share, &inherit, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        HANDLE err = CreateFileA(errFile().c_str(), GENERIC_WRITE, share, &inherit, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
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

}  // namespace win32test
