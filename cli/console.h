// Where the writer's words go: log lines and progress to the output,
// messages to the error stream, and on a terminal one status line redrawn
// in place and kept out of the way of everything else. -q silences all but
// errors.
//
// With an output thread (the programs) nothing here writes on the caller's
// thread: what is to be shown goes through an OutputQueue, and the screen
// is drawn by the queue's thread, so a held terminal never holds the
// engine. Without (tests), it is drawn at once.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "cli/options.h"
#include "cli/outputQueue.h"

namespace cli {

// What a terminal is able to do with the status line.
struct TerminalTraits {
    bool terminal = false;  // the output is a terminal: the status line is drawn
    // It erases to the end of the line on "ESC [ K"; without, the status
    // line is overwritten with blanks (consoles without escape sequences,
    // TERM=dumb, NO_COLOR).
    bool controls = true;
};

// The drawing itself: the status line as it stands on the screen, and the
// streams. One thread at a time.
class Screen {
public:
    Screen(std::ostream* out, std::ostream* err, TerminalTraits traits) : out_(out), err_(err), traits_(traits) {}

    void show(const OutputItem& item);

private:
    void status(const std::string& line);
    void clearStatus();
    void toErr(std::string text);

    std::ostream* out_;
    std::ostream* err_;
    TerminalTraits traits_;
    bool shown_ = false;
    std::string status_;
};

class Console {
public:
    // Either stream may be null (nothing goes there). `outputThread`: draw
    // on a thread of the console's own (see above).
    Console(std::ostream* out, std::ostream* err, TerminalTraits traits, Verbosity verbosity,
            bool outputThread = false);
    // Everything posted is shown before the console goes.
    ~Console();

    bool quiet() const { return verbosity_ == Verbosity::Quiet; }
    bool verbose() const { return verbosity_ == Verbosity::Verbose; }
    bool terminal() const { return traits_.terminal; }

    // A finished log line; not shown with -q.
    void logLine(const std::string& line);
    // Always shown, -q or not, after the program's name.
    void error(const std::string& text);
    // As it stands, -q or not.
    void raw(const std::string& text);
    // After the program's name; not shown with -q.
    void note(const std::string& text);
    // A line of output as it stands; not shown with -q.
    void plain(const std::string& line);
    // The terminal's one line redrawn in place; only when it changes.
    void status(const std::string& line);
    void clearStatus();
    // Waits until everything so far is on the screen (the end of a run).
    void drain();

private:
    void put(OutputKind kind, std::string text);

    bool hasOut_;
    TerminalTraits traits_;
    Verbosity verbosity_;
    Screen screen_;
    std::unique_ptr<OutputQueue> queue_;  // null: drawn at once
    bool statusPosted_ = false;
    std::string status_;  // the last status line posted
};

}  // namespace cli
