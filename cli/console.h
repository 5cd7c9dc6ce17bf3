// Where the writer's words go: log lines and progress to the output,
// messages to the error stream, and on a terminal one status line redrawn
// in place and kept out of the way of everything else. -q silences all but
// errors.
#pragma once

#include <ostream>
#include <string>

#include "cli/options.h"

namespace cli {

class Console {
public:
    // Either stream may be null (nothing goes there). `terminal`: the output
    // is a terminal, so the status line is drawn. `controls`: the terminal
    // erases to the end of the line on "ESC [ K"; without, the status line
    // is overwritten with blanks (consoles of older Windows).
    Console(std::ostream* out, std::ostream* err, bool terminal, Verbosity verbosity, bool controls = true)
        : out_(out), err_(err), terminal_(terminal), controls_(controls), verbosity_(verbosity) {}

    bool quiet() const { return verbosity_ == Verbosity::Quiet; }
    bool verbose() const { return verbosity_ == Verbosity::Verbose; }
    bool terminal() const { return terminal_; }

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

private:
    void toErr(std::string text);

    std::ostream* out_;
    std::ostream* err_;
    bool terminal_;
    bool controls_;
    Verbosity verbosity_;
    bool shown_ = false;
    std::string status_;
};

}  // namespace cli
