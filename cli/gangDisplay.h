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
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/outputQueue.h"
#include "cli/runDisplay.h"

namespace cli {

class GangDisplay final : public RunDisplay {
public:
    // Either stream may be null. `labels` name the ports, in order.
    // `outputThread`: drawn on a thread of the display's own, through an
    // OutputQueue, so a held terminal never holds the ports (cli/console.h);
    // false: at once.
    GangDisplay(std::ostream* out, std::ostream* err, bool terminal, int width, Verbosity verbosity,
                std::vector<std::string> labels, bool outputThread = false);
    // Everything posted is shown before the display goes.
    ~GangDisplay() override;

    bool quiet() const override { return verbosity_ == Verbosity::Quiet; }
    bool verbose() const override { return verbosity_ == Verbosity::Verbose; }
    bool terminal() const override { return terminal_; }
    // Room left on a port's line after its label.
    int statusWidth() const;

    // A finished log line of port `port`; not shown with -q.
    void logLine(std::size_t port, const std::string& line) override;
    // A plain progress line of `port` (piped output only); not with -q.
    void progressLine(std::size_t port, const std::string& line) override;
    // The port's line at the bottom of a terminal; drawn by draw().
    void setStatus(std::size_t port, const std::string& text);
    // Redraws the port lines when any has changed.
    void draw() override;
    // After the program's name on the error stream; errors always show,
    // notes not with -q.
    void error(const std::string& text) override;
    void note(const std::string& text) override;
    // The same with the port's name in front: "[COM3] ...".
    void error(std::size_t port, const std::string& text) override { error(prefix(port) + text); }
    void note(std::size_t port, const std::string& text) override { note(prefix(port) + text); }
    // The port's name says which port it is.
    std::string deviceOf(const std::string& path, std::int32_t) const override {
        return path.empty() ? std::string("no device") : path;
    }
    // The port's line at the bottom: the radio's number and the bar.
    void bar(std::size_t port, std::int32_t radio, const std::string& label, const ProgressSnapshot& p) override;
    void idle(std::size_t port, const std::string& text) override { setStatus(port, text); }
    void prompt(std::int32_t round, std::int32_t rounds, std::int32_t radio) override;
    void answered() override {}
    std::string awaited(std::int32_t round, std::int32_t) const override { return "round " + std::to_string(round); }
    // The table of formatSummary().
    void summary(const std::vector<PortSummary>& rows, int status, bool keepGoing) override;
    // Output as it stands (the summary); not with -q.
    void plain(const std::string& text);
    // Takes the port lines off the screen for good, for the end of the run.
    void clear() override;

private:
    void emit(OutputKind kind, std::string text, std::uint32_t count = 0);
    void show(const OutputItem& item);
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
    std::unique_ptr<OutputQueue> queue_;  // null: drawn at once
};

// The summary table: a heading, then one aligned row per port.
std::string formatSummary(const std::vector<PortSummary>& rows);

}  // namespace cli
