// What a gang shows: every port's log lines, and on a terminal one line per
// port at the bottom, redrawn in place, with the log scrolling above them.
//
// Piped, every log line carries its port ("[COM3] Connecting.....") and is
// written whole with one write, so a reader never sees two ports' words in
// one line. On a terminal the port lines are kept below everything else:
// before any other output they are erased, and drawn again after it. They
// are cut to the terminal's width, because a line that wrapped would throw
// the count of lines to move up off.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "cli/options.h"

namespace cli {

class GangDisplay {
public:
    // Either stream may be null. `labels` name the ports, in order.
    GangDisplay(std::ostream* out, std::ostream* err, bool terminal, int width, Verbosity verbosity,
                std::vector<std::string> labels);

    bool quiet() const { return verbosity_ == Verbosity::Quiet; }
    bool verbose() const { return verbosity_ == Verbosity::Verbose; }
    bool terminal() const { return terminal_; }
    // Room left on a port's line after its label.
    int statusWidth() const;

    // A finished log line of port `port`; not shown with -q.
    void logLine(std::size_t port, const std::string& line);
    // A plain progress line of `port` (piped output only); not with -q.
    void progressLine(std::size_t port, const std::string& line);
    // The port's line at the bottom of a terminal; drawn by draw().
    void setStatus(std::size_t port, const std::string& text);
    // Redraws the port lines when any has changed.
    void draw();
    // After the program's name on the error stream; errors always show,
    // notes not with -q.
    void error(const std::string& text);
    void note(const std::string& text);
    // Output as it stands (the summary); not with -q.
    void plain(const std::string& text);
    // Takes the port lines off the screen for good, for the end of the run.
    void clear();

private:
    void erase();
    void toErr(std::string text);
    std::string prefix(std::size_t port) const;

    std::ostream* out_;
    std::ostream* err_;
    bool terminal_;
    int width_;
    Verbosity verbosity_;
    std::vector<std::string> labels_;
    std::size_t labelWidth_ = 0;
    std::vector<std::string> status_;
    std::size_t shownLines_ = 0;  // port lines on the screen, the cursor below them
    bool dirty_ = false;
    bool closed_ = false;
};

// One port's row of the summary at the end of a run.
struct PortSummary {
    std::string label;
    std::int32_t written = 0;
    std::int32_t failed = 0;  // cancelled units count here too
    std::vector<std::string> failures;  // "round 2: RomData", one per failed unit
};

// The summary table: a heading, then one aligned row per port.
std::string formatSummary(const std::vector<PortSummary>& rows);

}  // namespace cli
