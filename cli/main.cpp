// kt6143r-flash: the command-line writer. Everything it does is in
// runFlash(); this file ties it to the process: arguments, signals, the
// terminal and standard input.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>

#include "cli/devices.h"
#include "cli/exitStatus.h"
#include "cli/flash.h"
#include "cli/gang.h"
#include "cli/options.h"
#include "platform/exe_path.h"
#include "shell/clsEnviron.h"

namespace {

cli::StopRequest g_stop;

extern "C" void onStopSignal(int signo) { cli::noteStop(g_stop, signo); }

void installSignals() {
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);
    // A closed output pipe must not end the process with the radio in boot
    // mode; writes to it just fail.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

int terminalWidth() {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

// Looks at standard input without waiting; a line counts once its Enter has
// arrived.
cli::InputEvent pollStdin() {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return cli::InputEvent::Nothing;
    char buf[256];
    const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n == 0) return cli::InputEvent::Ended;
    if (n < 0) return errno == EINTR || errno == EAGAIN ? cli::InputEvent::Nothing : cli::InputEvent::Ended;
    return std::memchr(buf, '\n', static_cast<std::size_t>(n)) ? cli::InputEvent::Line : cli::InputEvent::Nothing;
}

void discardTypedAhead() {
    if (isatty(STDIN_FILENO)) tcflush(STDIN_FILENO, TCIFLUSH);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const cli::ParseResult parsed = cli::parseArguments(args);
    switch (parsed.action) {
    case cli::Action::UsageError:
        std::cerr << cli::kProgramName << ": " << parsed.error << "\n"
                  << "Try '" << cli::kProgramName << " --help' for more information.\n";
        return cli::kExitUsage;
    case cli::Action::Help: std::cout << cli::usageText(); return cli::kExitOk;
    case cli::Action::Version: std::cout << cli::versionText(); return cli::kExitOk;
    default: break;
    }

    // The window's settings file, read only: its port and its port mapping.
    const std::string settings = windowSettingsPath(platform::executablePath());
    if (parsed.action == cli::Action::ListPorts) return cli::printPortList(settings, std::cout, std::cerr);

    installSignals();
    cli::FlashIo io;
    io.out = &std::cout;
    io.err = &std::cerr;
    io.outIsTerminal = isatty(STDOUT_FILENO) != 0;
    io.terminalWidth = terminalWidth();
    io.pollInput = pollStdin;
    io.discardInput = discardTypedAhead;
    io.stop = &g_stop;
    io.settingsPath = settings;
    return cli::isGang(parsed.options) ? cli::runGang(parsed.options, io) : cli::runFlash(parsed.options, io);
}
