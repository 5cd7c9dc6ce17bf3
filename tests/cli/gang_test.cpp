// Gangs of simulated radios in virtual time: several ports in one run, each
// with its own engine, all stepped by one loop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/printable.h"
#include "heldTerminal.h"

#include <algorithm>

#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "../common/lines.h"
#include "../shell/fakeSurvey.h"
#include "cli/exitStatus.h"
#include "cli/flash.h"
#include "cli/gang.h"
#include "shell/meteredDevice.h"
#include "json/writer.h"
#include "platform/forwardingDevice.h"
#include "platform/serialPorts.h"
#include "platform/heartbeat.h"
#include "platform/tick.h"
#include "platform/timer.h"
#include "shell/ports.h"
#include "seq/engine.h"

#include <unistd.h>

namespace {

using testlines::splitLines;

bool isGangProgressLine(const std::string& l) { return l.find(" blocks  ") != std::string::npos; }

struct GangRig : ::testing::Test {
    platform::ManualClock clock{1000};
    platform::ScopedClock scoped{clock};
    platform::RunLoop loop;
    std::ostringstream out, err, report;
    cli::StopRequest stop;
    cli::FlashIo io;
    cli::GangHooks hooks;
    std::deque<cli::DeviceMeter> meters;  // one per device opened, in order
    std::vector<std::string> input;       // what standard input gives at each prompt
    int prompts = 0;
    // When each port's first unit was written, on the clock.
    std::map<std::size_t, std::uint32_t> writtenAt;
    std::uint32_t runStart = 0;

    GangRig() {
        io.out = &out;
        io.err = &err;
        io.loop = &loop;
        io.stop = &stop;
        io.maxRunMs = 2000000;
        io.wallClock = [] { return std::string("2026-12-22T00:00:00.000Z"); };
        io.decorateDevice = [this](std::unique_ptr<platform::SerialDevice> d) -> std::unique_ptr<platform::SerialDevice> {
            meters.emplace_back();
            return std::make_unique<cli::MeteredDevice>(std::move(d), meters.back());
        };
        io.discardInput = [this] { ++prompts; };
        io.pollInput = [this] {
            if (input.empty()) return cli::InputEvent::Ended;
            const bool line = input.front() == "\n";
            input.erase(input.begin());
            return line ? cli::InputEvent::Line : cli::InputEvent::Nothing;
        };
        hooks.onTick = [this](const cli::GangView& v) {
            for (std::size_t i = 0; i < v.engines.size(); ++i)
                if (v.engines[i]->unitCount() >= 1 && !writtenAt.count(i)) writtenAt[i] = platform::tickCount() - runStart;
        };
    }

    int run(std::vector<std::string> args) {
        const cli::ParseResult p = cli::parseArguments(args);
        EXPECT_EQ(p.action, cli::Action::Run) << p.error;
        EXPECT_TRUE(cli::isGang(p.options));
        runStart = platform::tickCount();
        return cli::runGang(p.options, io, hooks);
    }

    // The output lines of `label`, without its prefix; every line must
    // carry one of the run's labels.
    std::map<std::string, std::vector<std::string>> byPort(bool withProgress = false) {
        std::map<std::string, std::vector<std::string>> ports;
        const std::regex prefixed(R"(^\[([^\]]+)\] (.*)$)");
        for (const std::string& l : splitLines(out.str())) {
            std::smatch m;
            if (!std::regex_match(l, m, prefixed)) continue;  // the summary
            if (!withProgress && isGangProgressLine(m[2])) continue;
            ports[m[1]].push_back(m[2]);
        }
        return ports;
    }

    // What a one-port run prints for a radio with `faults`.
    std::vector<std::string> soloLines(const std::string& faults) {
        std::ostringstream soloOut, soloErr;
        cli::FlashIo solo;
        solo.out = &soloOut;
        solo.err = &soloErr;
        solo.loop = &loop;
        solo.maxRunMs = io.maxRunMs;
        const cli::ParseResult p = cli::parseArguments({"--simulate=" + faults});
        cli::runFlash(p.options, solo);
        std::vector<std::string> lines;
        for (const std::string& l : splitLines(soloOut.str()))
            if (!isGangProgressLine(l)) lines.push_back(l);
        return lines;
    }

    std::vector<std::string> summaryLines() {
        std::vector<std::string> rows;
        bool in = false;
        for (const std::string& l : splitLines(out.str())) {
            in = in || l.rfind("port ", 0) == 0;
            if (in) rows.push_back(l);
        }
        return rows;
    }
};

std::vector<std::string> fourSims(const std::string& thirdFaults) {
    return {"--port", "1-4", "--device", "sim", "--device", "sim", "--device", "sim:" + thirdFaults,
            "--device", "sim", "--no-wait"};
}

TEST_F(GangRig, AFaultOnOnePortLeavesTheOthersUndelayedAndGivesItsStatus) {
    // The same gang with four sound radios, for the times to compare with.
    ASSERT_EQ(run({"--port", "1-4", "--device", "sim", "--no-wait"}), cli::kExitOk) << err.str();
    const auto soundTimes = writtenAt;
    ASSERT_EQ(soundTimes.size(), 4u);
    writtenAt.clear();
    out.str("");

    // A radio that stops answering at block 10 holds its engine in its
    // timeout; the others must not wait for it.
    const int status = run(fourSims("silent@block:10"));
    EXPECT_EQ(status, cli::exitStatusForError(seq::number(seq::Error::RomData)));
    for (std::size_t port : {0u, 1u, 3u}) {
        ASSERT_TRUE(writtenAt.count(port)) << port;
        EXPECT_EQ(writtenAt[port], soundTimes.at(port)) << "port " << port;
    }
    EXPECT_FALSE(writtenAt.count(2));

    const auto ports = byPort();
    const auto sound = soloLines("");
    const auto faulty = soloLines("silent@block:10");
    EXPECT_EQ(ports.at("COM1"), sound);
    EXPECT_EQ(ports.at("COM2"), sound);
    EXPECT_EQ(ports.at("COM3"), faulty);
    EXPECT_EQ(ports.at("COM4"), sound);
    EXPECT_EQ(err.str(), "kt6143r-flash: [COM3] unit 1 failed: RomData (exit status 18)\n");
    EXPECT_EQ(summaryLines(), (std::vector<std::string>{
                                  "port  written  failed  failures",
                                  "COM1        1       0",
                                  "COM2        1       0",
                                  "COM3        0       1  round 1: RomData",
                                  "COM4        1       0",
                              }));
    for (const cli::DeviceMeter& m : meters) EXPECT_FALSE(m.open);

    // Piped, nothing but whole prefixed lines and the summary.
    const std::regex line(R"(^\[COM[1-4]\] .*$)");
    const auto all = splitLines(out.str());
    for (std::size_t i = 0; i + summaryLines().size() < all.size(); ++i)
        EXPECT_TRUE(std::regex_match(all[i], line)) << all[i];
}

TEST_F(GangRig, APortThatCannotOpenIsExplainedInItsOwnLines) {
    EXPECT_EQ(run(fourSims("busy")), 13);
    const auto com3 = byPort().at("COM3");
    const auto at = std::find(com3.begin(), com3.end(), "COM 3 = sim, the simulated radio");
    ASSERT_NE(at, com3.end());
    ASSERT_NE(at + 1, com3.end());
    EXPECT_EQ((at + 1)->rfind("Reason: busy (", 0), 0u) << *(at + 1);
    EXPECT_EQ(*(at - 2), "***********************");  // right below the frame
    EXPECT_EQ(byPort().at("COM1").back(), "Completed (No.1).");
}

TEST_F(GangRig, APortThatVanishesOrStallsFailsAloneAndTheReportNamesEveryPort) {
    const auto reportFile = std::filesystem::temp_directory_path() / ("kt-gang-report-" + std::to_string(::getpid()));
    const struct {
        const char* faults;
        std::vector<std::string> extra;
        int status;
        const char* result;
        const char* cause;
    } cases[] = {
        {"vanish@block:100", {}, cli::exitStatusForError(seq::number(seq::Error::LinkFailed)), "failed", "device gone"},
        // Silent at accept waits for ever; the watchdog cancels that port only.
        {"silent@accept", {"--timeout=60"}, cli::kExitWatchdog, "cancelled", "watchdog"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.faults);
        std::filesystem::remove(reportFile);
        writtenAt.clear();
        std::vector<std::string> args = fourSims(c.faults);
        args.push_back("--report=" + reportFile.string());
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(run(args), c.status) << err.str();
        EXPECT_EQ(writtenAt.size(), 3u);
        EXPECT_FALSE(writtenAt.count(2));

        std::ifstream in(reportFile);
        std::map<std::string, std::string> results;
        for (std::string l; std::getline(in, l);) {
            std::smatch m;
            ASSERT_TRUE(std::regex_search(l, m, std::regex(R"re("result":"(\w+)".*"port_name":"([^"]+)","round":1,)re")))
                << l;
            results[m[2]] = m[1];
            EXPECT_NE(l.find("\"unit\":1,"), std::string::npos) << l;
            EXPECT_NE(l.find("\"port\":" + m[2].str().substr(3) + ","), std::string::npos) << l;
            if (m[2] == "COM3") {
                EXPECT_NE(l.find(std::string("\"cause\":\"") + c.cause + "\""), std::string::npos) << l;
            }
        }
        EXPECT_EQ(results, (std::map<std::string, std::string>{
                               {"COM1", "written"}, {"COM2", "written"}, {"COM3", c.result}, {"COM4", "written"}}));
    }
    std::filesystem::remove(reportFile);
}

// The largest gang: no port waits for another, not even while each one
// drains its input after the boot commands (which used to hold the thread
// for 100 ms, so that 32 ports starting together ran out of boot time).
// The radios refuse the third block, so the run is short: each port gets
// there at the same moment as in a gang of two.
TEST_F(GangRig, ThirtyTwoPortsEachReachTheirBlocksAsFastAsTwo) {
    std::map<std::size_t, std::uint32_t> blockTwoAt;
    hooks.onTick = [&](const cli::GangView& v) {
        for (std::size_t i = 0; i < v.engines.size(); ++i)
            if (v.engines[i]->blocksAcked() >= 2 && !blockTwoAt.count(i)) blockTwoAt[i] = platform::tickCount() - runStart;
    };
    const int refused = cli::exitStatusForError(seq::number(seq::Error::RomData));
    ASSERT_EQ(run({"--port", "1-2", "--simulate=reply@block:3=0x00", "--no-wait", "-q"}), refused) << err.str();
    const std::uint32_t pair = blockTwoAt.at(0);
    EXPECT_EQ(blockTwoAt.at(1), pair);
    blockTwoAt.clear();
    err.str("");
    ASSERT_EQ(run({"--port", "1-32", "--simulate=reply@block:3=0x00", "--no-wait", "-q"}), refused) << err.str();
    ASSERT_EQ(blockTwoAt.size(), 32u) << err.str();
    for (const auto& [port, at] : blockTwoAt) EXPECT_EQ(at, pair) << "port " << port;
}

// Wakes that come sooner than a millisecond (a byte on another port, a
// signal, Enter) must not step a port that moves its control lines: every
// level that a boot loader samples lasts at least a millisecond. Here every
// other wait is woken at once, before any time has passed.
TEST_F(GangRig, ALineStepLastsAMillisecondWhateverWakesTheOtherPorts) {
    platform::Heartbeat heartbeat;
    io.heartbeat = &heartbeat;
    std::vector<std::vector<std::pair<std::uint32_t, std::int32_t>>> entered;  // (tick, state) per port
    std::uint64_t ticks = 0;
    hooks.onTick = [&](const cli::GangView& v) {
        if (++ticks % 2) heartbeat.wake();
        entered.resize(v.engines.size());
        for (std::size_t i = 0; i < v.engines.size(); ++i)
            if (entered[i].empty() || entered[i].back().second != v.engines[i]->state())
                entered[i].emplace_back(platform::tickCount(), v.engines[i]->state());
    };
    ASSERT_EQ(run({"--port", "1-2", "--simulate", "--no-wait"}), cli::kExitOk) << err.str();
    EXPECT_GT(ticks, 60000u);  // about twice the 39,000 waits of a run that nothing wakes
    for (std::size_t port = 0; port < entered.size(); ++port) {
        int lineSteps = 0;
        for (std::size_t k = 0; k + 1 < entered[port].size(); ++k) {
            const auto [at, state] = entered[port][k];
            if (!(state >= 10 && state <= 12) && !(state >= 36 && state <= 38)) continue;
            ++lineSteps;
            EXPECT_GE(entered[port][k + 1].first - at, platform::kMinTickMs) << "port " << port << " state " << state;
        }
        EXPECT_EQ(lineSteps, 6) << "port " << port;
    }
}

TEST_F(GangRig, RoundsFollowCountNoWaitAndKeepGoing) {
    const struct {
        std::vector<std::string> extra;
        std::vector<std::string> input;
        int status;
        std::vector<std::string> summary;  // rows of COM2 (sound) and COM3 (faulty)
        int prompts;
    } cases[] = {
        // A failure ends the run after its round.
        {{"--count=3"}, {}, 18, {"COM2        1       0", "COM3        0       1  round 1: RomData"}, 0},
        // With --keep-going the failed port is back in every round.
        {{"--count=3", "--keep-going"},
         {},
         18,
         {"COM2        3       0", "COM3        0       3  round 1: RomData, round 2: RomData, round 3: RomData"},
         0},
        // A long run names the first ten failures and counts the rest.
        {{"--count=12", "--keep-going"},
         {},
         18,
         {"COM2       12       0",
          "COM3        0      12  round 1: RomData, round 2: RomData, round 3: RomData, round 4: RomData, "
          "round 5: RomData, round 6: RomData, round 7: RomData, round 8: RomData, round 9: RomData, "
          "round 10: RomData, and 2 more"},
         0},
    };
    for (const auto& c : cases) {
        out.str("");
        err.str("");
        std::vector<std::string> args = {"--port", "2,3", "--device", "sim", "--device", "sim:reply@block:3=0x00",
                                         "--no-wait"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        SCOPED_TRACE(args.back());
        EXPECT_EQ(run(args), c.status);
        const auto rows = summaryLines();
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(rows.begin() + 1, rows.end()), c.summary);
    }
}

// A report that cannot be written makes its round the last one.
TEST_F(GangRig, AReportThatCannotBeWrittenEndsTheRunAfterItsRound) {
#if defined(_WIN32)
    GTEST_SKIP() << "a full device is a POSIX one";
#endif
    EXPECT_EQ(run({"--port", "2,3", "--device", "sim", "--device", "sim", "--no-wait", "--count=3", "--report",
                   "/dev/full"}),
              cli::kExitSetup);
    const std::string e = err.str();
    const std::string said = "cannot write report file '/dev/full': No space left on device";
    ASSERT_NE(e.find(said), std::string::npos) << e;
    EXPECT_EQ(e.find(said, e.find(said) + 1), std::string::npos) << e;
    const auto rows = summaryLines();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], "COM2        1       0");
    EXPECT_EQ(rows[2], "COM3        1       0");
}

TEST_F(GangRig, EnterStartsEachRoundAndTheEndOfInputStopsTheRun) {
    // Enter after a while: the ports idle in Ready meanwhile.
    input = {"", "", "", "\n"};
    EXPECT_EQ(run({"--port", "1,2", "--simulate", "--count", "2"}), cli::kExitOk) << err.str();
    EXPECT_EQ(prompts, 1);
    EXPECT_NE(err.str().find("connect the radios of round 2 of 2 and press Enter"), std::string::npos);
    const auto ports = byPort();
    EXPECT_EQ(ports.at("COM1").back(), "Completed (No.2).");
    EXPECT_EQ(ports.at("COM2").back(), "Completed (No.2).");

    out.str("");
    err.str("");
    input.clear();
    EXPECT_EQ(run({"--port", "1,2", "--simulate", "--count", "2"}), cli::kExitInputEnded);
    EXPECT_NE(err.str().find("input ended before round 2"), std::string::npos);
    EXPECT_EQ(summaryLines()[1], "COM1        1       0");
}

TEST_F(GangRig, InterruptCancelsEveryPortLikeItsCancelButton) {
    hooks.onTick = [this](const cli::GangView& v) {
        if (v.engines[0]->blocksAcked() >= 100 && stop.count == 0) cli::noteStop(stop, SIGINT);
    };
    EXPECT_EQ(run({"--port", "1-4", "--simulate", "--count=2", "--no-wait"}), 130);
    for (const auto& [port, lines] : byPort()) {
        SCOPED_TRACE(port);
        EXPECT_EQ(lines.back(), "* Cancel *");
        EXPECT_NE(err.str().find("[" + port + "] unit 1 cancelled"), std::string::npos);
    }
    ASSERT_EQ(meters.size(), 4u);  // no second round began
    for (const cli::DeviceMeter& m : meters) {
        EXPECT_FALSE(m.open);
        ASSERT_TRUE(m.lastApplied.has_value());
        EXPECT_EQ(m.lastApplied->rts, platform::LineControl::Off);
        EXPECT_EQ(m.lastApplied->dtr, platform::LineControl::Off);
    }
    EXPECT_EQ(summaryLines()[4], "COM4        0       1  round 1: cancelled");

    // Between rounds, waiting for Enter: the run ends at once.
    out.str("");
    err.str("");
    meters.clear();
    stop.signal = 0;
    stop.count = 0;
    hooks.onTick = [this](const cli::GangView& v) {
        if (v.round == 1 && v.engines[1]->unitCount() == 1 && stop.count == 0) cli::noteStop(stop, SIGTERM);
    };
    input.assign(100000, "");
    EXPECT_EQ(run({"--port", "1-2", "--simulate", "--count=2"}), 143);
    EXPECT_EQ(meters.size(), 2u);
}

}  // namespace

namespace {

// Just enough of a terminal for what the gang draws: CR, LF (with the tty's
// CR), cursor up, erase to the end of the line and of the screen.
std::vector<std::string> screenOf(const std::string& bytes) {
    std::vector<std::string> rows(1);
    std::size_t row = 0, col = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r') {
            col = 0;
        } else if (c == '\n') {
            col = 0;
            if (++row == rows.size()) rows.emplace_back();
        } else if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            std::size_t j = i + 2;
            int n = 0;
            while (j < bytes.size() && bytes[j] >= '0' && bytes[j] <= '9') n = n * 10 + (bytes[j++] - '0');
            const char op = bytes[j];
            if (op == 'A') row = static_cast<std::size_t>(n) > row ? 0 : row - static_cast<std::size_t>(n);
            if (op == 'K' || op == 'J') rows[row].resize(std::min(rows[row].size(), col));
            if (op == 'J') rows.resize(row + 1);
            i = j;
        } else {
            if (rows[row].size() <= col) rows[row].resize(col + 1, ' ');
            rows[row][col++] = c;
        }
    }
    if (rows.back().empty()) rows.pop_back();
    return rows;
}

TEST_F(GangRig, OnATerminalEachPortHasOneLineBelowTheScrollingLog) {
    io.outIsTerminal = true;
    io.terminalWidth = 80;
    std::vector<std::string> midRun;
    hooks.onTick = [&](const cli::GangView& v) {
        if (midRun.empty() && v.engines[1]->blocksAcked() >= 9) midRun = screenOf(out.str());
    };
    EXPECT_EQ(run(fourSims("silent@block:10")), 18) << err.str();

    ASSERT_GE(midRun.size(), 4u);
    const std::vector<std::string> bottom(midRun.end() - 4, midRun.end());
    EXPECT_EQ(bottom[0].substr(0, 34), "COM1  No.1  Writing ROM Data..... ");
    EXPECT_EQ(bottom[2].substr(0, 20), "COM3  No.1  Writing ");  // still waiting for block 10
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(bottom[i]);
        EXPECT_EQ(bottom[i].rfind("COM" + std::to_string(i + 1) + "  No.1  ", 0), 0u);
        EXPECT_LE(bottom[i].size(), 79u);
        EXPECT_NE(bottom[i].find(" blocks  "), std::string::npos);
    }
    EXPECT_NE(bottom[1].find("/784 blocks  0:"), std::string::npos) << bottom[1];
    // Above them only the log, each line once.
    for (std::size_t i = 0; i + 4 < midRun.size(); ++i) EXPECT_EQ(midRun[i][0], '[') << midRun[i];

    // At the end the port lines are gone: the log, then the summary.
    const auto screen = screenOf(out.str());
    ASSERT_GE(screen.size(), 5u);
    EXPECT_EQ(screen[screen.size() - 5], "port  written  failed  failures");
    EXPECT_EQ(screen[screen.size() - 2], "COM3        0       1  round 1: RomData");
    std::size_t completed = 0;
    for (const std::string& l : screen) completed += l.find("] Completed (No.1).") != std::string::npos;
    EXPECT_EQ(completed, 3u);
}

// Standard error that keeps a write from any other thread than the test's
// waiting a while, so a line the output thread shows comes after one the
// run wrote itself.
class SlowFromOtherThreads : public CapturingTerminal {
protected:
    void beforeWrite() override {
        if (std::this_thread::get_id() != owner_) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

private:
    const std::thread::id owner_ = std::this_thread::get_id();
};

// A bad fault row in a gang is a usage error: the error, then the hint,
// as the program writes them (with its output thread).
TEST_F(GangRig, ABadFaultRowIsSaidBeforeTheHint) {
    SlowFromOtherThreads slow;
    std::ostream slowErr(&slow);
    io.err = &slowErr;
    io.outputThread = true;
    EXPECT_EQ(run({"--port", "1-2", "--device", "sim:bogus", "--device", "sim"}), cli::kExitUsage);
    EXPECT_EQ(slow.text(),
              "kt6143r-flash: COM1: 'bogus': expected KIND@STEP, busy, instant, program-delay=MS or unseated=N\n"
              "Try 'kt6143r-flash --help' for more information.\n");
}

// Ports named by their devices carry the name in every line and in the
// summary: its control bytes shown, never sent.
TEST_F(GangRig, ADevicesNameInItsLinesShowsItsControlBytes) {
    EXPECT_EQ(run({"--device", "/nonexistent/\x1b[2J\x9b" "1m", "--device", "sim", "--no-wait"}), 13);
    const std::string printed = out.str() + err.str();
    EXPECT_EQ(platform::printable(printed, platform::LineBreaks::Kept), printed);
    EXPECT_NE(out.str().find("/nonexistent/\\x1b[2J\\x9b1m"), std::string::npos) << out.str();
}

// TERM=dumb, NO_COLOR or a console that prints "ESC [ K" as text: the
// port lines cannot be redrawn there, so the gang prints plain lines.
TEST_F(GangRig, ATerminalWithoutEscapeSequencesGetsPlainLines) {
    io.outIsTerminal = true;
    io.terminalControls = false;
    ASSERT_EQ(run({"--port", "1-2", "--simulate", "--no-wait"}), cli::kExitOk) << err.str();
    EXPECT_EQ(out.str().find('\x1b'), std::string::npos) << out.str();
    EXPECT_EQ(err.str().find('\x1b'), std::string::npos) << err.str();
    EXPECT_NE(out.str().find("[COM2] Completed (No.1)."), std::string::npos) << out.str();
}

TEST_F(GangRig, AHeldTerminalHoldsWhatIsShownNeverThePorts) {
    io.outIsTerminal = true;
    io.terminalWidth = 100;
    io.outputThread = true;
    const std::vector<std::string> args = {"--port", "1-2", "--simulate", "--no-wait"};
    ASSERT_EQ(run(args), cli::kExitOk) << err.str();
    const std::vector<std::string> unheld = terminalScreenOf(out.str());

    // Held from the first byte: let go only once both radios have their
    // image, which a run that waited for the terminal would never reach.
    HeldTerminal terminal;
    std::ostream held(&terminal);
    io.out = &held;
    std::atomic<int> written{0};
    std::atomic<bool> gaveUp{false};
    hooks.onTick = [&](const cli::GangView& v) {
        int n = 0;
        for (const auto* e : v.engines) n += e->unitCount() >= 1 ? 1 : 0;
        written = n;
    };
    std::thread releaser([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (written < 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        gaveUp = written < 2;
        terminal.release();
    });
    EXPECT_EQ(run(args), cli::kExitOk) << err.str();
    releaser.join();
    EXPECT_FALSE(gaveUp);
    EXPECT_EQ(terminalScreenOf(terminal.text()), unheld);
}

}  // namespace

namespace {

// One port of a gang tries its radio again while the others write: they
// finish as they would without it, and its log reads as theirs.
TEST_F(GangRig, OnePortTriesAgainWhileTheOthersWrite) {
    ASSERT_EQ(run({"--port", "1-3", "--device", "sim", "--no-wait", "--connect-attempts", "2"}), cli::kExitOk);
    const auto soundTimes = writtenAt;
    writtenAt.clear();
    out.str("");
    err.str("");

    const std::string r = "--report=" + (std::filesystem::temp_directory_path() /
                                         ("kt-gang-retry-" + std::to_string(::getpid()) + ".jsonl"))
                                            .string();
    ASSERT_EQ(run({"--port", "1-3", "--device", "sim", "--device", "sim:unseated=1", "--device", "sim", "--no-wait",
                   "--connect-attempts", "2", r}),
              cli::kExitOk);
    EXPECT_EQ(err.str(), "kt6143r-flash: [COM2] no answer from the radio, trying again (attempt 2)\n");
    EXPECT_EQ(writtenAt.at(0), soundTimes.at(0));
    EXPECT_EQ(writtenAt.at(2), soundTimes.at(2));
    // Its unit took one loop check and one pause longer.
    EXPECT_GE(writtenAt.at(1), soundTimes.at(1) + 5000 + 500);
    const auto ports = byPort();
    EXPECT_EQ(ports.at("COM2"), ports.at("COM1"));
    EXPECT_EQ(summaryLines()[2], "COM2        1       0");
    std::vector<std::string> lines;
    {
        std::ifstream in(r.substr(9));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
    }
    std::filesystem::remove(r.substr(9));
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& l : lines) {
        const bool com2 = l.find("\"port_name\":\"COM2\"") != std::string::npos;
        EXPECT_NE(l.find(com2 ? "\"connect_attempts\":2," : "\"connect_attempts\":1,"), std::string::npos) << l;
    }
}

// --wait-for-port in a gang: the port whose adapter is not plugged in yet
// waits on its own, the other writes meanwhile. The machine is a fake
// survey, the watch a fake that plugs the adapter in 3 s into the run.
TEST_F(GangRig, APortWaitingForItsDeviceHoldsUpNoOther) {
    FakeSurvey machine;
    std::optional<std::uint32_t> plugAt;
    struct Watch : platform::DeviceWatch {
        FakeSurvey& m;
        std::optional<std::uint32_t>& at;
        Watch(FakeSurvey& mm, std::optional<std::uint32_t>& a) : m(mm), at(a) {}
        platform::InputWait prepareWait() override {
            platform::InputWait w;
            w.dueTick = at;
            return w;
        }
        bool takeChanges() override {
            if (!at || static_cast<std::int32_t>(platform::tickCount() - *at) < 0) return false;
            at.reset();
            m.alsoPresent.push_back("/dev/ttyKT1");
            return true;
        }
    };
    io.portSurvey = &machine.survey;
    io.deviceWatch = [&](const std::vector<std::string>&, std::string&) {
        return std::unique_ptr<platform::DeviceWatch>(std::make_unique<Watch>(machine, plugAt));
    };
    // Every device opened is a simulated radio, the adapter's too.
    io.decorateDevice = [this](std::unique_ptr<platform::SerialDevice>) -> std::unique_ptr<platform::SerialDevice> {
        meters.emplace_back();
        return std::make_unique<cli::MeteredDevice>(shell::makeSimulatedRadio(""), meters.back());
    };
    ASSERT_EQ(run({"--port", "1-2", "--device", "sim", "--device", "sim", "--no-wait"}), cli::kExitOk);
    const auto soundTimes = writtenAt;
    writtenAt.clear();
    err.str("");

    plugAt = platform::tickCount() + 3000;
    ASSERT_EQ(run({"--port", "1-2", "--device", "sim", "--device", "/dev/ttyKT1", "--wait-for-port", "--no-wait"}),
              cli::kExitOk)
        << err.str();
    EXPECT_EQ(err.str(), "kt6143r-flash: [COM2] waiting for /dev/ttyKT1 to be plugged in\n");
    EXPECT_EQ(writtenAt.at(0), soundTimes.at(0));
    // Plugged in 3 s on and settled: its write starts then, not when the
    // others' did a few milliseconds into the run.
    EXPECT_NEAR(static_cast<double>(writtenAt.at(1)), soundTimes.at(1) + 3000.0 + 500.0, 10.0);
}

// Asking a device what to wait on costs it a call (a poll() over a real
// port). A byte on one port of a gang must not make every other port pay
// it: each port is asked about as often as it would be alone, however many
// ports share the wait. The radios answer 0, 2, 4 and 6 ms late, so their
// bytes wake the gang at different moments.
TEST_F(GangRig, APortIsAskedForItsInputWaitAsOftenAsItWouldBeAlone) {
    struct Asked final : platform::ForwardingDevice {
        Asked(std::unique_ptr<platform::SerialDevice> inner, int& n) : ForwardingDevice(std::move(inner)), asks(n) {}
        platform::InputWait prepareInputWait() override {
            ++asks;
            return ForwardingDevice::prepareInputWait();
        }
        int& asks;
    };
    std::deque<int> asks;  // per device opened, in order
    io.decorateDevice = [&](std::unique_ptr<platform::SerialDevice> d) -> std::unique_ptr<platform::SerialDevice> {
        asks.push_back(0);
        return std::make_unique<Asked>(std::move(d), asks.back());
    };
    const int ports = 4;
    std::vector<std::string> gangArgs = {"--no-wait"};
    std::vector<int> alone;
    for (int i = 0; i < ports; ++i) {
        const std::string device = "sim:program-delay=" + std::to_string(2 * i);
        gangArgs.insert(gangArgs.end(), {"--device", device});
        asks.clear();
        const cli::ParseResult one = cli::parseArguments({"--device", device});
        ASSERT_EQ(cli::runFlash(one.options, io), cli::kExitOk) << err.str();
        ASSERT_EQ(asks.size(), 1u);
        alone.push_back(asks.front());
    }
    asks.clear();
    ASSERT_EQ(run(gangArgs), cli::kExitOk) << err.str();
    ASSERT_EQ(asks.size(), static_cast<std::size_t>(ports));
    for (int i = 0; i < ports; ++i) {
        SCOPED_TRACE(i);
        const int a = alone[static_cast<std::size_t>(i)];
        EXPECT_GT(a, 784);  // once per block at least
        // The simulated wire wakes its own port every millisecond while it
        // sends, so the others' wakes add only a few per cent each: 1 % is
        // already more than one other port's share.
        EXPECT_LE(asks[static_cast<std::size_t>(i)], a + a / 100);
    }
}

// A bench that needs no settings: --port all writes on every USB-serial
// adapter present, in the order of what they are, each row and the summary
// naming its cable; --port auto takes the one adapter. Every device opened
// is a simulated radio, so the adapters are the survey's alone.
struct BenchRig : GangRig {
    FakeSurvey machine;
    BenchRig() {
        io.portSurvey = &machine.survey;
        io.decorateDevice = [this](std::unique_ptr<platform::SerialDevice>) -> std::unique_ptr<platform::SerialDevice> {
            meters.emplace_back();
            return std::make_unique<cli::MeteredDevice>(shell::makeSimulatedRadio(""), meters.back());
        };
    }
    void plug(std::int32_t socket, const std::string& usbId, const std::string& serial) {
        platform::SerialPortInfo d(platform::defaultPortPath(socket));
        d.usbId = usbId;
        d.serial = serial;
        machine.devices.push_back(d);
    }
    int runOne(std::vector<std::string> args) {
        const cli::ParseResult p = cli::parseArguments(args);
        EXPECT_EQ(p.action, cli::Action::Run) << p.error;
        EXPECT_FALSE(cli::isGang(p.options));
        return cli::runFlash(p.options, io);
    }
};

TEST_F(BenchRig, AllWritesEveryAdapterInTheOrderOfTheCablesNotTheSockets) {
    machine.devices.push_back(platform::SerialPortInfo(platform::defaultPortPath(9)));  // built in: not a cable
    plug(3, "0403:6001", "C3");
    plug(1, "0403:6001", "A1");
    plug(2, "1a86:7523", "");
    const std::string reportFile = ::testing::TempDir() + "kt-all-report.jsonl";
    std::filesystem::remove(reportFile);
    ASSERT_EQ(run({"--port", "all", "--no-wait", "--report", reportFile}), cli::kExitOk) << err.str();
    const auto ports = byPort();
    EXPECT_EQ(ports.size(), 3u);
    for (const char* label : {"usb::A1", "usb::C3", "usb:1a86:7523"}) {
        SCOPED_TRACE(label);
        ASSERT_TRUE(ports.count(label));
        EXPECT_EQ(ports.at(label).back(), "Completed (No.1).");
    }
    const std::vector<std::string> summary = summaryLines();
    ASSERT_GE(summary.size(), 4u);
    EXPECT_EQ(summary[1].rfind("usb::A1 ", 0), 0u) << summary[1];  // by identity: 0403 before 1a86
    EXPECT_EQ(summary[2].rfind("usb::C3 ", 0), 0u) << summary[2];
    EXPECT_EQ(summary[3].rfind("usb:1a86:7523 ", 0), 0u) << summary[3];
    // Each report line says which device its cable was found at.
    std::string lines;
    {
        std::ifstream in(reportFile);
        lines.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_NE(lines.find("\"device\":" + json::quote(platform::defaultPortPath(1))), std::string::npos) << lines;
    EXPECT_NE(lines.find("\"device\":" + json::quote(platform::defaultPortPath(3))), std::string::npos) << lines;
    std::filesystem::remove(reportFile);
}

TEST_F(BenchRig, AllWithNoAdapterSaysWhatIsThere) {
    machine.devices.push_back(platform::SerialPortInfo(platform::defaultPortPath(9)));
    EXPECT_EQ(run({"--port", "all"}), cli::exitStatusForError(seq::number(seq::Error::ComOpen)));
    EXPECT_EQ(err.str(), "kt6143r-flash: --port all: no USB-serial adapter is present (present: " +
                             platform::defaultPortPath(9) + ")\n");
    EXPECT_EQ(meters.size(), 0u);  // nothing opened
}

TEST_F(BenchRig, AutoTakesTheOneAdapterAndRefusesToChooseAmongSeveral) {
    // None: the open fails as a missing device does.
    EXPECT_EQ(runOne({"--port", "auto", "-v"}), cli::exitStatusForError(seq::number(seq::Error::ComOpen)));
    EXPECT_NE(out.str().find("No USB-serial adapter is present: plug in the programming cable."), std::string::npos)
        << out.str();

    plug(5, "1a86:7523", "");
    out.str("");
    EXPECT_EQ(runOne({"--port", "auto"}), cli::kExitOk) << err.str();

    plug(2, "0403:6001", "A1");
    plug(7, "0403:6001", "B2");
    out.str("");
    err.str("");
    EXPECT_EQ(runOne({"--port", "auto", "-v"}), cli::exitStatusForError(seq::number(seq::Error::ComOpen)));
    EXPECT_NE(out.str().find("auto chooses only when one USB-serial adapter is present; none is guessed."),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find(platform::defaultPortPath(2) + ", serial A1: --device usb::A1, or COM 2"),
              std::string::npos)
        << out.str();
    EXPECT_NE(err.str().find("more than one device fits"), std::string::npos) << err.str();
}

}  // namespace
