// What a run shows the operator, for one port or a gang: the run loop
// (cli/run.h) says what happened to which port, a display decides how it
// looks. A one-port run (OnePortDisplay) prints the window's log as it is
// and one progress bar at the bottom of a terminal; a gang (GangDisplay,
// cli/gangDisplay.h) puts each port's name in front of its lines and keeps
// one line per port at the bottom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/console.h"
#include "cli/options.h"
#include "cli/progress.h"

namespace cli {

// One port's row of the summary at the end of a run.
struct PortSummary {
    // The failed units a row names; the rest it counts, so a run of
    // thousands of units keeps no record per unit.
    static constexpr std::size_t kNamedFailures = 10;

    std::string label;
    std::int32_t written = 0;
    std::int32_t failed = 0;  // cancelled units count here too
    std::vector<std::string> failures;  // "round 2: RomData", for the first kNamedFailures failed units
    std::int32_t failedOrTimedOut = 0;  // failed, or cancelled by --timeout (not by a signal)

    void unitFailed(std::string what) {
        ++failed;
        if (failures.size() < kNamedFailures) failures.push_back(std::move(what));
    }
};

class RunDisplay {
public:
    virtual ~RunDisplay() = default;

    virtual bool quiet() const = 0;
    virtual bool verbose() const = 0;
    virtual bool terminal() const = 0;

    // A finished log line of port `port`; not shown with -q.
    virtual void logLine(std::size_t port, const std::string& line) = 0;
    // A message about port `port`, after the program's name: errors always
    // show, notes not with -q.
    virtual void error(std::size_t port, const std::string& text) = 0;
    virtual void note(std::size_t port, const std::string& text) = 0;
    // The same about the run.
    virtual void error(const std::string& text) = 0;
    virtual void note(const std::string& text) = 0;
    // The device opened for a port, in a message: "/dev/ttyUSB0 (COM1)".
    virtual std::string deviceOf(const std::string& path, std::int32_t port) const = 0;

    // On a terminal: the running unit's bar; `radio` is the number the log
    // gives the radio.
    virtual void bar(std::size_t port, std::int32_t radio, const std::string& label, const ProgressSnapshot& p) = 0;
    // Piped: a plain progress line.
    virtual void progressLine(std::size_t port, const std::string& line) = 0;
    // On a terminal: a port without a running unit ("idle", its outcome).
    virtual void idle(std::size_t port, const std::string& text) = 0;
    // After every beat: whatever changed on the terminal.
    virtual void draw() = 0;

    // The run waits for Enter before round `round` of `rounds`; `radio` is
    // the number the log gives the next radio.
    virtual void prompt(std::int32_t round, std::int32_t rounds, std::int32_t radio) = 0;
    // Enter came, or input ended.
    virtual void answered() = 0;
    // What the run was waiting for, for "input ended before ...".
    virtual std::string awaited(std::int32_t round, std::int32_t radio) const = 0;

    // The end of the run: the bottom lines off the terminal for good, then
    // (summary()) how the units went.
    virtual void clear() = 0;
    virtual void summary(const std::vector<PortSummary>& rows, int status, bool keepGoing) = 0;
};

// A run of one port: the log as the window shows it.
class OnePortDisplay final : public RunDisplay {
public:
    // `outputThread`: drawn on a thread of the console's own (cli/console.h).
    OnePortDisplay(std::ostream* out, std::ostream* err, TerminalTraits traits, Verbosity verbosity, int width,
                   bool outputThread)
        : con_(out, err, traits, verbosity, outputThread), width_(width) {}

    // On the error stream as it stands.
    void raw(const std::string& text) { con_.raw(text); }

    bool quiet() const override { return con_.quiet(); }
    bool verbose() const override { return con_.verbose(); }
    bool terminal() const override { return con_.terminal(); }
    void logLine(std::size_t, const std::string& line) override { con_.logLine(line); }
    void error(std::size_t, const std::string& text) override { con_.error(text); }
    void note(std::size_t, const std::string& text) override { con_.note(text); }
    void error(const std::string& text) override { con_.error(text); }
    void note(const std::string& text) override { con_.note(text); }
    std::string deviceOf(const std::string& path, std::int32_t port) const override;
    void bar(std::size_t, std::int32_t, const std::string& label, const ProgressSnapshot& p) override;
    void progressLine(std::size_t, const std::string& line) override { con_.plain(line); }
    void idle(std::size_t, const std::string&) override {}
    void draw() override {}
    void prompt(std::int32_t round, std::int32_t rounds, std::int32_t radio) override;
    void answered() override { con_.clearStatus(); }
    std::string awaited(std::int32_t round, std::int32_t radio) const override;
    void clear() override { con_.clearStatus(); }
    void summary(const std::vector<PortSummary>& rows, int status, bool keepGoing) override;

private:
    Console con_;
    int width_;
};

}  // namespace cli
