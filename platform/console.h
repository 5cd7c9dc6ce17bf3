// The program's console: whether the standard streams are terminals, how
// wide the terminal is, standard input looked at without waiting, and the
// requests to stop that come from outside (Ctrl+C, a closed terminal or
// console window, a termination request).
#pragma once

#include <ostream>
#include <span>
#include <string>

#include "platform/serialDevice.h"

namespace platform {

enum class StandardStream { Input, Output, Error };

bool isTerminal(StandardStream stream);
// Columns of the terminal on standard output; 80 when unknown.
int terminalColumns();
// Lets the terminal on standard output act on the controls a status line
// redrawn in place uses (carriage return and "ESC [ K", erase to the end of
// the line). False when it cannot or should not (see
// terminalControlsWanted), or, on Windows, when a console that accepted the
// request still prints "ESC [ K" as text (wine does): the caller then
// overwrites with blanks.
bool enableTerminalControls();

// Whether escape sequences may be written at all, from the environment:
// not where TERM is unset, empty or "dumb", nor where NO_COLOR is set to
// anything (no colour and no other escape sequence). `term` null: the
// system has no TERM to look at (a Windows console), which is no bar.
bool terminalControlsWanted(const char* term, bool termApplies, const char* noColor);

// While it lives, a click into the console window starts no selection
// (QuickEdit on Windows holds every write to the console until the
// selection ends); the console's own mode comes back at its end. Nothing
// to do on POSIX.
class QuickEditOff {
public:
    QuickEditOff();
    ~QuickEditOff();
    QuickEditOff(const QuickEditOff&) = delete;
    QuickEditOff& operator=(const QuickEditOff&) = delete;

private:
    unsigned long savedMode_ = 0;
    bool restore_ = false;
};

enum class InputEvent { Nothing, Line, Ended };
// A look at standard input that never waits: Line once an Enter has
// arrived (whatever else was typed goes with it), Ended when the input is
// closed or there is none.
InputEvent pollStandardInput();
// Drops what has been typed on a terminal and not read yet.
void discardTypedInput();
// What a heartbeat can wait on for standard input to have something;
// kNoHandle where nothing is waitable, and a caller then looks every tick.
NativeHandle standardInputHandle();

// Where stop requests go. `signalNumber` names the cause by its POSIX
// signal number on every system, so exit statuses read the same: 2 (SIGINT)
// for Ctrl+C or Ctrl+Break, 1 (SIGHUP) for a closed terminal or console
// window, 15 (SIGTERM) for a termination, log-off or shutdown, and on POSIX
// 3 (SIGQUIT, Ctrl+\), which would otherwise end the program with a core
// dump and the radio left in boot mode. The handler
// runs where the system delivers the request (a signal handler on POSIX, a
// thread of the system's on Windows), so it may only touch lock-free
// atomics.
using StopHandler = void (*)(int signalNumber);
inline constexpr int kStopInterrupt = 2;
inline constexpr int kStopHangUp = 1;
inline constexpr int kStopTerminate = 15;

// The stream for the program's output on `stream` (Output or Error):
// std::cout or std::cerr, except on a Windows console, which gets what was
// written in one WriteConsoleA at each flush. The C runtime hands a console
// its text a character at a time, and wine's console redraws for each: a
// progress line cost the writer some 12 % of a core there.
std::ostream& standardStream(StandardStream stream);

// Whether `arg` is the system's own way to ask a program for its help:
// "/?" and "/h" on Windows; nothing on POSIX, where it could be a path.
bool isSystemHelpSwitch(const std::string& arg);

// The stop requests this system makes, by their signal number, in the
// words its users know them by (POSIX: the signal's name; Windows: the
// console event), for a table of exit statuses.
struct StopCause {
    int signalNumber;
    const char* words;
};
std::span<const StopCause> stopCauses();
// The keys that interrupt a console program, as this system writes them.
const char* interruptKeys();

// Installs `handler` for every stop request. Also makes a write to a closed
// output pipe fail instead of ending the process. When a closing console
// window asks, Windows ends the process once the handler returns; the
// handler is then held back a few seconds so the program can release the
// radio first.
void installStopHandler(StopHandler handler);

}  // namespace platform
