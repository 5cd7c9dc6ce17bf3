// Whole runs of the command-line writer compared byte for byte with stored
// outputs: the log, the progress, the messages, the report and the trace,
// and the exit status. A change to what a run prints then shows up as a
// diff of a readable file in tests/cli/golden/. To take a deliberate change
// over, run the test with KT_UPDATE_GOLDEN=1 and review the diff.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <unistd.h>

#include "../shell/fakeSurvey.h"
#include "cli/flash.h"
#include "cli/gang.h"
#include "platform/tick.h"
#include "platform/timer.h"
#include "seq/engine.h"
#include "shell/ports.h"

namespace {

// Control characters written out, so the stored files are plain text; a
// line feed also stays a line break there.
std::string escaped(const std::string& s) {
    std::string e;
    for (const char c : s) {
        // Where plain char is signed, a byte of 0x80 or more would be negative, pass the test
        // against 0x20 and give a bad index into hex. As an unsigned value it goes through
        // unchanged, so UTF-8 text stays readable in the stored file.
        const auto u = static_cast<unsigned char>(c);
        // The backslash itself is doubled, so a run that prints a backslash and an n can't be
        // taken for one that printed a line feed.
        if (c == '\\')
            e += "\\\\";
        else if (c == '\n')
            e += "\\n\n";
        else if (c == '\r')
            e += "\\r";
        else if (c == '\x1b')
            e += "\\e";
        else if (u < 0x20 || u == 0x7f) {
            // Two digits in every case, high half first: the byte 0x07 gives index 0 and then 7,
            // so "\x07".
            static const char hex[] = "0123456789abcdef";
            e += "\\x";
            e += hex[u >> 4];
            e += hex[u & 15];
        } else
            e += c;
    }
    return e;
}

// One run to play: its arguments, how the terminal and the input behave, and when a stop arrives.
// The rows of kGoldens name these fields in designated initializers, which must follow the order
// of declaration, so moving a field here can break the table.
struct Script {
    std::vector<std::string> args{};
    bool terminal = false;
    bool controls = true;
    // Enter after this many looks at standard input; 0: input has ended.
    int enterAfterPolls = 0;
    // Fault rows of the radio of each unit in turn (the run's own after
    // the last).
    std::vector<std::string> radios{};
    // A stop signal once the block loop has this many blocks acknowledged
    // (0: none); a second one at once when `twice`.
    std::int32_t stopAtBlock = 0;
    // The signal of the first stop only; the second one that `twice` asks for is SIGINT whatever
    // stands here.
    int signal = SIGINT;
    bool twice = false;
    // A stop signal while the run waits for Enter.
    bool stopWhileWaiting = false;
    bool report = false;
    bool trace = false;
    bool gang = false;
};

// The name serves three times: as the last part of the test's name, as the stored file's name and
// in the scratch directory's name. It must therefore be unique and, as GoogleTest demands of
// parameter names, made of letters, digits and underscores.
struct Golden {
    const char* name;
    Script script;
};

// A failure names the case, not its bytes.
[[maybe_unused]] void PrintTo(const Golden& g, std::ostream* os) { *os << g.name; }

// A file that can't be opened reads as empty text and raises no error, so a report that was never
// written appears as an empty section in the comparison.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A trace in short: its lines of note (everything but the bytes), the
// bytes near its start and its end, and a hash of the whole, which still
// tells any change.
std::string traceDigest(const std::string& trace) {
    std::vector<std::string> lines;
    std::istringstream in(trace);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // Byte lines are kept among the first 30 and the last 30. In a trace of 100 lines that are all
    // bytes, indexes 30 to 69 go and the marker says 40. The upper test adds to i instead of
    // subtracting from the size, which would wrap round for a trace shorter than 30 lines.
    constexpr std::size_t kEdgeLines = 30;
    std::string kept;
    std::size_t dropped = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool bytes = lines[i].find(" TX ") != std::string::npos || lines[i].find(" RX ") != std::string::npos ||
                           lines[i].rfind("            ", 0) == 0;  // a dump's next row
        if (bytes && i >= kEdgeLines && i + kEdgeLines < lines.size()) {
            ++dropped;
            continue;
        }
        // A run of dropped lines is reported just before the next kept one. The last line of a
        // trace is never dropped, as it lies within the closing 30, so no count can be left over
        // after the loop.
        if (dropped) kept += "... " + std::to_string(dropped) + " lines of bytes\n";
        dropped = 0;
        kept += lines[i] + "\n";
    }
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    // The hash runs over the raw trace and not over the kept lines, so a changed byte in a dropped
    // line still alters the result. The cast prevents sign extension of bytes from 0x80 up, and
    // the multiplication is meant to wrap at 64 bits.
    for (const char c : trace) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return kept + "(" + std::to_string(lines.size()) + " lines, FNV-1a " + std::to_string(hash) + ")\n";
}

// Runs `script` in virtual time against simulated radios and returns every
// output, escaped, in one text.
std::string runScript(const Script& script, const std::string& name) {
    platform::ManualClock clock{1000};
    platform::ScopedClock scoped{clock};
    platform::RunLoop loop;
    std::ostringstream out, err;
    cli::StopRequest stop;
    FakeSurvey machine;
    cli::FlashIo io;
    io.portSurvey = &machine.survey;
    io.out = &out;
    io.err = &err;
    io.outIsTerminal = script.terminal;
    io.terminalControls = script.controls;
    io.terminalWidth = 72;
    io.loop = &loop;
    io.stop = &stop;
    io.maxRunMs = 3600000;
    // What wrote the units, the same on every machine.
    io.provenance = shell::Provenance{"1.0.0", "", "station-1", "cli"};
    int wall = 0;
    io.wallClock = [&wall] {
        char at[32];
        std::snprintf(at, sizeof at, "2026-12-22T00:00:%02d.000Z", wall++ % 60);
        return std::string(at);
    };
    int polls = 0;
    io.pollInput = [&] {
        if (script.stopWhileWaiting) {
            if (stop.count == 0) cli::noteStop(stop, script.signal);
            return cli::InputEvent::Nothing;
        }
        if (script.enterAfterPolls == 0) return cli::InputEvent::Ended;
        if (++polls < script.enterAfterPolls) return cli::InputEvent::Nothing;
        polls = 0;
        return cli::InputEvent::Line;
    };
    std::size_t radiosMade = 0;
    std::string runFaults;  // those of --simulate
    io.simulatedRadio = [&](const std::string&) -> std::unique_ptr<platform::SerialDevice> {
        const std::string faults = radiosMade < script.radios.size() ? script.radios[radiosMade] : runFaults;
        ++radiosMade;
        return shell::makeSimulatedRadio(faults);
    };
    const auto stopNow = [&] {
        if (stop.count != 0) return;
        cli::noteStop(stop, script.signal);
        if (script.twice) cli::noteStop(stop, SIGINT);
    };
    io.onTick = [&](cli::RunView& v) {
        if (script.stopAtBlock && v.engine.state() == seq::State::RomW_Data &&
            v.engine.blocksAcked() >= script.stopAtBlock)
            stopNow();
    };
    cli::GangHooks hooks;
    hooks.onTick = [&](const cli::GangView& v) {
        for (const seq::Engine* e : v.engines)
            if (script.stopAtBlock && e->state() == seq::State::RomW_Data && e->blocksAcked() >= script.stopAtBlock)
                stopNow();
    };

    const auto dir = std::filesystem::temp_directory_path() / ("kt-golden-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::create_directories(dir);
    std::vector<std::string> args = script.args;
    if (script.report) args.insert(args.end(), {"--report", (dir / "report.jsonl").string()});
    if (script.trace) args.insert(args.end(), {"--trace", (dir / "trace.log").string()});
    const cli::ParseResult p = cli::parseArguments(args);
    EXPECT_EQ(p.action, cli::Action::Run) << p.error;
    runFaults = p.options.faults;
    const int status = script.gang ? cli::runGang(p.options, io, hooks) : cli::runFlash(p.options, io);

    std::string all = "=== status " + std::to_string(status) + "\n=== out\n" + escaped(out.str()) + "\n=== err\n" +
                      escaped(err.str()) + "\n";
    if (script.report) all += "=== report\n" + escaped(readFile(dir / "report.jsonl")) + "\n";
    if (script.trace) {
        std::vector<std::string> traces;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            if (entry.path().filename().string().rfind("trace.log", 0) == 0)
                traces.push_back(entry.path().filename().string());
        std::sort(traces.begin(), traces.end());
        for (const std::string& file : traces) all += "=== " + file + "\n" + escaped(traceDigest(readFile(dir / file))) + "\n";
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return all;
}

// Fields left out keep Script's defaults: no terminal, input that has ended, no stop. A new row
// needs a stored file of its name, written by an update run, or its test fails when it opens the
// file.
const Golden kGoldens[] = {
    {"written_piped", {.args = {"--simulate"}, .report = true}},
    {"written_terminal", {.args = {"--simulate"}, .terminal = true}},
    {"written_console_without_controls", {.args = {"--simulate"}, .terminal = true, .controls = false}},
    {"written_quiet", {.args = {"--simulate", "-q"}, .terminal = true}},
    {"written_verbose", {.args = {"--simulate", "-v"}}},
    {"written_traced", {.args = {"--simulate=instant"}, .trace = true}},
    {"open_failed", {.args = {"--simulate=busy"}, .report = true}},
    {"open_failed_quiet", {.args = {"--simulate=busy", "-q"}}},
    {"open_failed_verbose", {.args = {"--simulate=busy", "-v"}, .trace = true}},
    {"no_sync", {.args = {"--simulate=silent@sync", "-v"}, .report = true}},
    {"line_failed", {.args = {"--simulate=line-fail@rts:1"}, .report = true}},
    {"bitrate_failed", {.args = {"--simulate=silent@bitrate:2", "-v"}}},
    {"not_ready", {.args = {"--simulate=silent@ready"}}},
    {"not_accepted", {.args = {"--simulate=reply@accept=0x05", "-v"}, .report = true}},
    {"block_silent_terminal", {.args = {"--simulate=silent@block:10", "-v"}, .terminal = true, .report = true}},
    {"wrong_sum", {.args = {"--simulate=reply@sum=0x00"}}},
    {"release_failed", {.args = {"--simulate=line-fail@dtr:2", "-v"}, .report = true, .trace = true}},
    {"vanished", {.args = {"--simulate=vanish@block:100", "-v"}, .report = true}},
    {"count_no_wait", {.args = {"--simulate=instant", "--count", "3", "--no-wait"}, .report = true}},
    {"count_enter_piped", {.args = {"--simulate=instant", "--count", "2"}, .enterAfterPolls = 20}},
    {"count_enter_terminal", {.args = {"--simulate=instant", "--count", "2"}, .terminal = true, .enterAfterPolls = 20}},
    {"count_input_ended", {.args = {"--simulate=instant", "--count", "3"}, .report = true}},
    {"count_stops_at_failure",
     {.args = {"--simulate", "--count", "3", "--no-wait"}, .radios = {"", "silent@block:10"}, .report = true}},
    {"keep_going",
     {.args = {"--simulate", "--count", "3", "--keep-going"},
      .enterAfterPolls = 5,
      .radios = {"", "silent@block:10"},
      .report = true,
      .trace = true}},
    {"keep_going_terminal",
     {.args = {"--simulate=instant", "--count", "3", "--keep-going", "-v"},
      .terminal = true,
      .enterAfterPolls = 5,
      .radios = {"reply@accept=0x05"}}},
    {"cancelled", {.args = {"--simulate"}, .stopAtBlock = 50, .report = true, .trace = true}},
    {"cancelled_terminal", {.args = {"--simulate"}, .terminal = true, .stopAtBlock = 50}},
    {"cancelled_twice", {.args = {"--simulate", "-v"}, .stopAtBlock = 5, .signal = SIGTERM, .twice = true}},
    {"cancelled_while_waiting", {.args = {"--simulate=instant", "--count", "2"}, .stopWhileWaiting = true}},
    {"watchdog", {.args = {"--simulate=silent@block:10", "--timeout", "3"}, .report = true, .trace = true}},
    {"watchdog_keep_going",
     {.args = {"--simulate=silent@block:10", "--timeout", "3", "--count", "2", "--no-wait", "--keep-going", "-v"}}},
    {"gang_piped",
     {.args = {"--port", "1-3", "--device", "sim:instant", "--device", "sim:instant,silent@block:10", "--device",
               "sim:instant", "--count", "2", "--no-wait", "--keep-going"},
      .report = true,
      .trace = true,
      .gang = true}},
    {"gang_terminal",
     {.args = {"--simulate=instant", "--port", "1-2", "--count", "2"},
      .terminal = true,
      .enterAfterPolls = 5,
      .gang = true}},
    {"gang_cancelled", {.args = {"--simulate", "--port", "1-2", "-v"}, .stopAtBlock = 20, .gang = true}},
};

class GoldenRun : public ::testing::TestWithParam<Golden> {};

TEST_P(GoldenRun, PrintsWhatItPrintedBefore) {
    const Golden& g = GetParam();
    const std::string actual = runScript(g.script, g.name);
    const std::filesystem::path file = std::filesystem::path(KT_GOLDEN_DIR) / (std::string(g.name) + ".txt");
    // Only the first character is looked at, so "1" updates while "0" or "true" compares as usual.
    // An update run returns before any comparison and can't show a difference.
    if (const char* update = std::getenv("KT_UPDATE_GOLDEN"); update && *update == '1') {
        std::ofstream(file, std::ios::binary) << actual;
        return;
    }
    std::ifstream in(file, std::ios::binary);
    // Fatal, so that a missing file gives this hint and not a diff of the whole output against
    // nothing.
    ASSERT_TRUE(in) << "no stored output " << file << "; KT_UPDATE_GOLDEN=1 writes it";
    std::ostringstream stored;
    stored << in.rdbuf();
    EXPECT_EQ(actual, stored.str()) << "differs from " << file;
}

// Each row becomes a test of its own, such as Runs/GoldenRun.PrintsWhatItPrintedBefore/no_sync,
// which --gtest_filter can pick out.
INSTANTIATE_TEST_SUITE_P(Runs, GoldenRun, ::testing::ValuesIn(kGoldens),
                         [](const ::testing::TestParamInfo<Golden>& info) { return std::string(info.param.name); });

}  // namespace
