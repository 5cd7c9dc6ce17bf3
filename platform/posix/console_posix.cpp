#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iostream>

#include "platform/console.h"

namespace platform {

// onStopSignal passes the raw signal number on, so these constants must equal the system's.
static_assert(SIGINT == kStopInterrupt && SIGHUP == kStopHangUp && SIGTERM == kStopTerminate);

namespace {

int fdOf(StandardStream s) {
    switch (s) {
        case StandardStream::Input: return STDIN_FILENO;
        case StandardStream::Output: return STDOUT_FILENO;
        case StandardStream::Error: return STDERR_FILENO;
    }
    return STDOUT_FILENO;
}

StopHandler g_handler = nullptr;

extern "C" void onStopSignal(int signo) {
    // This runs in signal context, so the handler may use only async-signal-safe calls.
    if (g_handler) g_handler(signo);
}

}  // namespace

bool isTerminal(StandardStream stream) { return ::isatty(fdOf(stream)) != 0; }

int terminalColumns() {
    winsize ws{};
    // The call fails when output is not a terminal, and some terminals report 0 columns; both give
    // 80.
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

bool enableTerminalControls() {
    return terminalControlsWanted(std::getenv("TERM"), true, std::getenv("NO_COLOR"));
}

bool isSystemHelpSwitch(const std::string&) { return false; }

std::span<const StopCause> stopCauses() {
    static constexpr StopCause kCauses[] = {
        {SIGHUP, "stopped by SIGHUP"},
        {SIGINT, "stopped by SIGINT, Ctrl-C"},
        {SIGQUIT, "stopped by SIGQUIT, Ctrl-\\"},
        {SIGTERM, "stopped by SIGTERM"},
    };
    return kCauses;
}

const char* interruptKeys() { return "Ctrl-C"; }

std::ostream& standardStream(StandardStream stream) { return stream == StandardStream::Error ? std::cerr : std::cout; }

QuickEditOff::QuickEditOff() = default;
QuickEditOff::~QuickEditOff() = default;

InputEvent pollStandardInput() {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return InputEvent::Nothing;
    char buf[256];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n == 0) return InputEvent::Ended;
    if (n < 0) return errno == EINTR || errno == EAGAIN ? InputEvent::Nothing : InputEvent::Ended;
    // The bytes read are dropped. A 300-byte line gives Nothing for its first 256 bytes and Line
    // on the next call.
    return std::memchr(buf, '\n', static_cast<std::size_t>(n)) ? InputEvent::Line : InputEvent::Nothing;
}

NativeHandle standardInputHandle() { return STDIN_FILENO; }

void discardTypedInput() {
    if (::isatty(STDIN_FILENO)) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

void installStopHandler(StopHandler handler) {
    // Set before the signals are hooked, so an early one finds it.
    g_handler = handler;
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    // Without SA_RESTART a blocking read or similar call returns EINTR, letting its caller notice
    // the stop.
    sa.sa_flags = 0;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(s, &sa, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // Writing to a closed pipe now fails with EPIPE instead of ending the process.
    sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace platform
