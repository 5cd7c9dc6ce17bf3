#include <windows.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <streambuf>
#include <string>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/console.h"

namespace platform {

namespace {

// How long a closing console window may keep the process for the release
// of the radio; Windows itself ends it after about five seconds.
constexpr DWORD kCloseGraceMs = 4000;
constexpr DWORD kCloseStepMs = 50;

HANDLE handleOf(StandardStream s) {
    switch (s) {
        case StandardStream::Input: return GetStdHandle(STD_INPUT_HANDLE);
        case StandardStream::Output: return GetStdHandle(STD_OUTPUT_HANDLE);
        case StandardStream::Error: return GetStdHandle(STD_ERROR_HANDLE);
    }
    return nullptr;
}

bool usable(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

bool isConsole(HANDLE h) {
    DWORD mode = 0;
    return usable(h) && GetConsoleMode(h, &mode) != 0;
}

std::atomic<StopHandler> g_handler{nullptr};

BOOL WINAPI onConsoleControl(DWORD event) {
    const StopHandler handler = g_handler.load();
    if (handler == nullptr) return FALSE;
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT: handler(kStopInterrupt); return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            handler(event == CTRL_CLOSE_EVENT ? kStopHangUp : kStopTerminate);
            // The process ends when this returns; the main thread's exit
            // ends it sooner, once the radio is released.
            for (DWORD waited = 0; waited < kCloseGraceMs; waited += kCloseStepMs) Sleep(kCloseStepMs);
            return TRUE;
        default: return FALSE;
    }
}

InputEvent pollConsole(HANDLE h) {
    DWORD pending = 0;
    if (!GetNumberOfConsoleInputEvents(h, &pending)) return InputEvent::Ended;
    bool enter = false;
    while (pending > 0) {
        INPUT_RECORD records[32];
        DWORD got = 0;
        if (!ReadConsoleInputA(h, records, static_cast<DWORD>(std::size(records)), &got) || got == 0) break;
        for (DWORD i = 0; i < got; ++i) {
            const INPUT_RECORD& r = records[i];
            if (r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown && r.Event.KeyEvent.wVirtualKeyCode == VK_RETURN)
                enter = true;
        }
        pending = pending > got ? pending - got : 0;
    }
    return enter ? InputEvent::Line : InputEvent::Nothing;
}

InputEvent readSome(HANDLE h, DWORD limit) {
    char buf[256];
    DWORD got = 0;
    if (!ReadFile(h, buf, limit < sizeof buf ? limit : sizeof buf, &got, nullptr) || got == 0) return InputEvent::Ended;
    return std::memchr(buf, '\n', got) ? InputEvent::Line : InputEvent::Nothing;
}

}  // namespace

bool isTerminal(StandardStream stream) { return isConsole(handleOf(stream)); }

int terminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0) return columns;
    }
    return 80;
}

// A console may accept ENABLE_VIRTUAL_TERMINAL_PROCESSING and still print
// the sequence (wine does), so one erase is tried where the cursor stands:
// a console that acts on it leaves the cursor where it was. One that
// printed it has its text blanked out again and the mode put back.
bool enableTerminalControls() {
    if (!terminalControlsWanted(nullptr, false, std::getenv("NO_COLOR"))) return false;
    const HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!usable(h) || !GetConsoleMode(h, &mode)) return false;
    const DWORD wanted = mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
    if (wanted != mode && !SetConsoleMode(h, wanted)) return false;
    CONSOLE_SCREEN_BUFFER_INFO before{};
    if (!GetConsoleScreenBufferInfo(h, &before)) return true;  // no cursor to look at: trust the mode
    static constexpr char kErase[] = "\x1b[K";
    DWORD written = 0;
    WriteConsoleA(h, kErase, sizeof kErase - 1, &written, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO after{};
    if (!GetConsoleScreenBufferInfo(h, &after)) return true;
    if (after.dwCursorPosition.X == before.dwCursorPosition.X && after.dwCursorPosition.Y == before.dwCursorPosition.Y)
        return true;
    // Printed as text: blank it out where it went, and back to the old mode.
    SetConsoleCursorPosition(h, before.dwCursorPosition);
    DWORD blanked = 0;
    FillConsoleOutputCharacterA(h, ' ', sizeof kErase - 1 + 1, before.dwCursorPosition, &blanked);
    SetConsoleCursorPosition(h, before.dwCursorPosition);
    SetConsoleMode(h, mode);
    return false;
}

bool isSystemHelpSwitch(const std::string& arg) { return arg == "/?" || arg == "/h" || arg == "/H"; }

// The console events that stop the program, under the numbers the handler
// gives them (console.h): exit statuses read as on POSIX.
std::span<const StopCause> stopCauses() {
    static constexpr StopCause kCauses[] = {
        {kStopHangUp, "the console window was closed"},
        {kStopInterrupt, "Ctrl+C or Ctrl+Break"},
        {kStopTerminate, "log-off or shutdown"},
    };
    return kCauses;
}

const char* interruptKeys() { return "Ctrl+C"; }

namespace {

// Collects until a flush, then hands the console all of it at once.
class ConsoleBuffer final : public std::streambuf {
public:
    explicit ConsoleBuffer(HANDLE h) : h_(h) {}

protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) pending_ += traits_type::to_char_type(c);
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        pending_.append(s, static_cast<std::size_t>(n));
        return n;
    }
    int sync() override {
        constexpr std::size_t kChunk = 16 * 1024;  // older consoles take no more at once
        bool ok = true;
        for (std::size_t at = 0; at < pending_.size() && ok; at += kChunk) {
            const std::size_t n = std::min(kChunk, pending_.size() - at);
            DWORD written = 0;
            ok = WriteConsoleA(h_, pending_.data() + at, static_cast<DWORD>(n), &written, nullptr) != 0;
        }
        pending_.clear();
        return ok ? 0 : -1;
    }

private:
    HANDLE h_;
    std::string pending_;
};

}  // namespace

std::ostream& standardStream(StandardStream stream) {
    std::ostream& plain = stream == StandardStream::Error ? std::cerr : std::cout;
    const HANDLE h = handleOf(stream);
    if (!isConsole(h)) return plain;
    // One per stream for the life of the process, flushed at each flush.
    static ConsoleBuffer outBuffer(GetStdHandle(STD_OUTPUT_HANDLE)), errBuffer(GetStdHandle(STD_ERROR_HANDLE));
    static std::ostream out(&outBuffer), err(&errBuffer);
    return stream == StandardStream::Error ? err : out;
}

// ENABLE_EXTENDED_FLAGS must go with a change of ENABLE_QUICK_EDIT_MODE.
QuickEditOff::QuickEditOff() {
    const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!usable(h) || !GetConsoleMode(h, &mode) || (mode & ENABLE_QUICK_EDIT_MODE) == 0) return;
    if (!SetConsoleMode(h, (mode & ~static_cast<DWORD>(ENABLE_QUICK_EDIT_MODE)) | ENABLE_EXTENDED_FLAGS)) return;
    savedMode_ = mode;
    restore_ = true;
}

QuickEditOff::~QuickEditOff() {
    if (restore_) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), static_cast<DWORD>(savedMode_) | ENABLE_EXTENDED_FLAGS);
}

// Nothing to wait on yet: the wait for Enter looks every tick.
// A console's input handle is signalled while input records wait (keys,
// but also the mouse and focus, which pollStandardInput() reads away). A
// pipe or a file has nothing to wait on.
NativeHandle standardInputHandle() {
    const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    return isConsole(h) ? reinterpret_cast<NativeHandle>(h) : kNoHandle;
}

InputEvent pollStandardInput() {
    const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    if (!usable(h)) return InputEvent::Ended;
    if (isConsole(h)) return pollConsole(h);
    switch (GetFileType(h)) {
        case FILE_TYPE_PIPE: {
            DWORD available = 0;
            if (!PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr)) return InputEvent::Ended;
            return available == 0 ? InputEvent::Nothing : readSome(h, available);
        }
        case FILE_TYPE_DISK: return readSome(h, 256);  // a file never makes a read wait
        default: return InputEvent::Ended;            // NUL and the like
    }
}

void discardTypedInput() {
    const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    if (isConsole(h)) FlushConsoleInputBuffer(h);
}

void installStopHandler(StopHandler handler) {
    g_handler.store(handler);
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

}  // namespace platform
