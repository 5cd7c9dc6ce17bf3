// Whole runs of the command-line writer against the simulated radio, in
// virtual time, compared with what the window's status display renders for
// the same radio.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <atomic>
#include <chrono>
#include <thread>

#include <unistd.h>

#include "../shell/fakeSurvey.h"
#include "../common/lines.h"
#include "heldTerminal.h"
#include "cli/devices.h"
#include "cli/exitStatus.h"
#include "cli/flash.h"
#include "shell/ports.h"
#include "platform/heartbeat.h"
#include "platform/messageBox.h"
#include "platform/printable.h"
#include "platform/serialPorts.h"
#include "platform/tick.h"
#include "platform/timer.h"
#include "seq/engine.h"
#include "shell/statusDisplay.h"
#include "shell/textLog.h"
#include "sim/faults.h"
#include "sim/radio.h"
#include "text/textStore.h"
#include "text/ovlLines.h"

namespace {

constexpr std::uint32_t kStartTick = 1000;

using testlines::splitLines;

bool isProgressLine(const std::string& l) {
    return l.size() > 5 && l.compare(l.size() - 5, 5, " left") == 0 && l.find(" blocks  ") != std::string::npos;
}

// The window's lines as the command line prints them: in place of the OK
// button's line, what the run does.
std::vector<std::string> asPrinted(std::vector<std::string> lines, const char* start = "Writing starts at once.") {
    for (std::string& l : lines)
        if (l == "Then Push [OK] to Start Writing.") l = start;
    return lines;
}

// The printed lines without the plain progress lines.
std::vector<std::string> logLines(const std::string& out) {
    std::vector<std::string> lines;
    for (const std::string& l : splitLines(out))
        if (!isProgressLine(l)) lines.push_back(l);
    return lines;
}

sim::RadioOptions radioWith(const std::string& faults) {
    sim::RadioOptions o;
    std::string why;
    EXPECT_TRUE(sim::parseFaults(faults, o.faults, why)) << why;
    return o;
}

// What the window's display shows for one unit against a radio with
// `faults`, up to the unit's outcome: its completion line or its error.
std::string windowLog(const std::string& faults) {
    platform::ManualClock clock{kStartTick};
    platform::ScopedClock scoped{clock};
    platform::RunLoop loop;
    sim::Radio radio(radioWith(faults));
    text::TextStore text;
    text.attach(OvlLines, OvlLineCount);
    TextLog log;
    log.setText(startupText(text));
    seq::Engine engine(builtInImage(), &loop);
    engine.link().setPortOpener([&](std::int32_t) { return PortTarget{radio.connect(), "sim"}; });
    bool outcome = false, started = false;
    StatusDisplay::Events ev;
    ev.onError = [&](const shell::ErrorReport&) { outcome = true; };
    ev.onStateShown = [&](seq::State s) { outcome = outcome || s == seq::State::Completed; };
    StatusDisplay display(engine, text, log, [] { return 1; }, ev);
    FakeSurvey nothing;  // as the writer's runs see the machine
    shell::PortPlan simulated;
    simulated.simulate = true;
    display.explainOpenFailures(simulated, nothing.survey);
    platform::Timer tick(&loop);
    tick.setOnTimer([&] {
        display.tick();
        if (!started && engine.state() == 7) {
            started = true;
            display.startClicked();
        }
    });
    tick.set(true, 1);
    EXPECT_TRUE(loop.runUntil([&] { return outcome; }, 200000));
    return log.text();
}

struct FlashRig : ::testing::Test {
    platform::ManualClock clock{kStartTick};
    platform::ScopedClock scoped{clock};
    platform::RunLoop loop;
    std::ostringstream out, err;
    cli::StopRequest stop;
    cli::FlashIo io;
    std::string finalLog;
    cli::DeviceMeter meter;
    std::string faults;
    int radiosMade = 0;
    FakeSurvey machine;  // nothing plugged in

    FlashRig() {
        io.portSurvey = &machine.survey;
        io.out = &out;
        io.err = &err;
        io.loop = &loop;
        io.stop = &stop;
        io.maxRunMs = 600000;
        io.finalLog = &finalLog;
        io.finalMeter = &meter;
        io.wallClock = [] { return std::string("2026-12-22T00:00:00.000Z"); };
        io.simulatedRadio = [this](const std::string&) -> std::unique_ptr<platform::SerialDevice> {
            ++radiosMade;
            radioWith(faults);  // the rows must parse
            return shell::makeSimulatedRadio(faults);
        };
    }

    int run(std::vector<std::string> args) {
        const cli::ParseResult p = cli::parseArguments(args);
        EXPECT_EQ(p.action, cli::Action::Run) << p.error;
        return cli::runFlash(p.options, io);
    }

    std::filesystem::path tempFile(const std::string& name) {
        const auto dir = std::filesystem::temp_directory_path() /
                         ("kt-cli-" + std::to_string(::getpid()) + "-" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        return dir / name;
    }
    ~FlashRig() override {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                        ("kt-cli-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name()),
                                    ec);
    }
};

TEST_F(FlashRig, ACompleteWritePrintsTheWindowsLog) {
    const std::string window = windowLog("");
    EXPECT_EQ(run({"--simulate"}), cli::kExitOk) << err.str();
    EXPECT_EQ(finalLog, window);
    // Every complete line once, in order; the empty last line is no line.
    std::vector<std::string> expected = TextLog().lines();
    TextLog ref;
    ref.setText(window);
    expected = ref.lines();
    ASSERT_EQ(expected.back(), "");
    expected.pop_back();
    EXPECT_EQ(logLines(out.str()), asPrinted(expected));
    EXPECT_EQ(expected.back(), "Completed (No.1).");
    EXPECT_EQ(err.str(), "");
    // The plain progress: one line per tenth, the last at 100%.
    std::vector<std::string> progress;
    for (const std::string& l : splitLines(out.str()))
        if (isProgressLine(l)) progress.push_back(l);
    ASSERT_EQ(progress.size(), 10u);
    EXPECT_EQ(progress.front().substr(0, 26), "Writing ROM Data.....  10%");
    EXPECT_NE(progress.back().find("100%"), std::string::npos);
    // The run leaves the radio released and the port closed.
    EXPECT_FALSE(meter.open);
    ASSERT_TRUE(meter.lastApplied.has_value());
    EXPECT_EQ(meter.lastApplied->rts, platform::LineControl::Off);
    EXPECT_EQ(meter.lastApplied->dtr, platform::LineControl::Off);
    EXPECT_EQ(radiosMade, 1);
}

TEST_F(FlashRig, EachFaultEndsWithItsTextAndItsOwnStatus) {
    const struct {
        const char* faults;
        std::int32_t code;
    } cases[] = {
        {"busy", 3},            {"silent@sync", 4},       {"line-fail@rts:1", 4},
        {"silent@bitrate:2", 5}, {"silent@ready", 6},     {"reply@accept=0x05", 7},
        {"silent@block:10", 8},  {"reply@sum=0x00", 8},   {"line-fail@dtr:2", 9},
        {"vanish@block:100", 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.faults);
        out.str("");
        err.str("");
        faults = c.faults;
        const std::string window = windowLog(c.faults);
        const int status = run({"--simulate=" + std::string(c.faults)});
        EXPECT_EQ(status, cli::exitStatusForError(c.code));
        EXPECT_EQ(finalLog, window);
        TextLog ref;
        ref.setText(window);
        std::vector<std::string> expected = ref.lines();
        expected.pop_back();  // the frame ends with an empty line
        EXPECT_EQ(logLines(out.str()), asPrinted(expected));
        // The frame ends the log; after a failed open, its explanation (the
        // device, the reason) follows it.
        const auto frameEnd = std::find(expected.rbegin(), expected.rend(), "***********************");
        EXPECT_EQ(frameEnd - expected.rbegin(), c.code == 3 ? 3 : 0);
        EXPECT_EQ(err.str(), std::string("kt6143r-flash: unit 1 failed: ") + cli::errorName(c.code) +
                                 " (exit status " + std::to_string(status) + ")\n");
        EXPECT_FALSE(meter.open);
    }
}

TEST_F(FlashRig, QuietShowsOnlyTheErrorAndVerboseExplainsAFailedOpen) {
    faults = "busy";
    EXPECT_EQ(run({"--simulate", "-q"}), 13);
    EXPECT_EQ(out.str(), "");
    // With no log to carry it, the explanation follows the error.
    EXPECT_EQ(err.str(),
              "kt6143r-flash: Error \nCannot open COM port.\n\nCheck the following:\n\n- The COM port settings.\n"
              "kt6143r-flash: COM 1 = sim, the simulated radio\n"
              "kt6143r-flash: Reason: busy (sim: busy).\n"
              "kt6143r-flash: unit 1 failed: ComOpen (exit status 13)\n");
    err.str("");
    EXPECT_EQ(run({"--simulate", "-v"}), 13);
    EXPECT_NE(err.str().find("kt6143r-flash: cannot open sim (COM1): busy; another program holds the port"),
              std::string::npos)
        << err.str();
}

TEST_F(FlashRig, InterruptDuringTheBlockLoopCancelsLikeTheCancelButton) {
    io.onTick = [](cli::RunView& v) {
        if (v.engine.state() == 33 && v.engine.blocksAcked() >= 50 && v.stop->count == 0)
            cli::noteStop(*v.stop, SIGINT);
    };
    const auto report = tempFile("report.jsonl");
    EXPECT_EQ(run({"--simulate", "--report", report.string()}), 130);
    const auto lines = logLines(out.str());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{"", "", "* Cancel *"}));
    EXPECT_NE(finalLog.find("Writing ROM Data.....\r\n\r\n\r\n* Cancel *\r\n\r\n"), std::string::npos);
    EXPECT_FALSE(meter.open);
    ASSERT_TRUE(meter.lastApplied.has_value());
    EXPECT_EQ(meter.lastApplied->rts, platform::LineControl::Off);
    EXPECT_EQ(meter.lastApplied->dtr, platform::LineControl::Off);
    EXPECT_EQ(err.str(), "kt6143r-flash: unit 1 cancelled\n");
    std::ifstream in(report);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_NE(line.find("\"result\":\"cancelled\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"exit_status\":130"), std::string::npos) << line;
    EXPECT_NE(line.find("\"blocks\":50"), std::string::npos) << line;
}

TEST_F(FlashRig, ASecondInterruptHurriesButStillReleasesThePort) {
    io.onTick = [](cli::RunView& v) {
        if (v.engine.state() == 33 && v.engine.blocksAcked() >= 5 && v.stop->count == 0) {
            cli::noteStop(*v.stop, SIGTERM);
            cli::noteStop(*v.stop, SIGINT);  // both before the loop looks
        }
    };
    EXPECT_EQ(run({"--simulate"}), 143);  // the first signal names the status
    EXPECT_FALSE(meter.open);
    EXPECT_EQ(meter.lastApplied->rts, platform::LineControl::Off);
    EXPECT_EQ(meter.lastApplied->dtr, platform::LineControl::Off);
    EXPECT_NE(finalLog.find("* Cancel *"), std::string::npos);
}

TEST_F(FlashRig, InterruptWhileWaitingForTheNextRadioEndsAtOnce) {
    int polls = 0;
    io.pollInput = [&] {
        if (++polls == 20) cli::noteStop(stop, SIGINT);
        return cli::InputEvent::Nothing;
    };
    EXPECT_EQ(run({"--simulate", "--count", "2"}), 130);
    EXPECT_EQ(radiosMade, 1);
    EXPECT_EQ(finalLog.find("* Cancel *"), std::string::npos);  // nothing was running
    EXPECT_NE(err.str().find("Connect radio No.2 and press Enter"), std::string::npos);
}

TEST_F(FlashRig, CountThreeWithoutWaitingWritesThreeNewRadios) {
    const auto report = tempFile("r.jsonl");
    EXPECT_EQ(run({"--simulate", "--count", "3", "--no-wait", "--report", report.string()}), cli::kExitOk)
        << err.str();
    EXPECT_EQ(radiosMade, 3);
    EXPECT_EQ(meter.opens, 3u);
    const auto lines = logLines(out.str());
    for (int unit = 1; unit <= 3; ++unit) {
        const std::string done = "Completed (No." + std::to_string(unit) + ").";
        EXPECT_EQ(std::count(lines.begin(), lines.end(), done), 1) << unit;
    }
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Connect Transceiver (No.3)."), 1);
    EXPECT_EQ(lines.back(), "Completed (No.3).");

    std::ifstream in(report);
    std::vector<std::string> rows;
    for (std::string l; std::getline(in, l);) rows.push_back(l);
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string& r = rows[i];
        EXPECT_EQ(r.rfind("{\"unit\":" + std::to_string(i + 1) + ",\"result\":\"written\",\"error_code\":0,"
                          "\"error_name\":\"None\",\"exit_status\":0,\"port\":1,\"device\":\"sim\","
                          "\"start\":\"2026-12-22T00:00:00.000Z\",\"end\":\"2026-12-22T00:00:00.000Z\",",
                          0),
                  0u)
            << r;
        EXPECT_NE(r.find("\"blocks\":784,"), std::string::npos) << r;
        EXPECT_EQ(r.back(), '}');
    }
    // Each unit sends the same bytes.
    auto bytes = [](const std::string& r) {
        const auto at = r.find("\"bytes_sent\":") + 13;
        return std::stoull(r.substr(at, r.find(',', at) - at));
    };
    EXPECT_GT(bytes(rows[0]), 784u * 128u);
    EXPECT_EQ(bytes(rows[0]), bytes(rows[1]));
    EXPECT_EQ(bytes(rows[1]), bytes(rows[2]));
    EXPECT_EQ(bytes(rows[0]) * 3, meter.bytesWritten);
}

TEST_F(FlashRig, EnterStartsTheNextRadioAndEndOfInputStopsTheRun) {
    int polls = 0;
    io.pollInput = [&] { return ++polls == 30 ? cli::InputEvent::Line : cli::InputEvent::Nothing; };
    EXPECT_EQ(run({"--simulate", "--count", "2"}), cli::kExitOk) << err.str();
    EXPECT_EQ(radiosMade, 2);
    EXPECT_GE(polls, 30);

    out.str("");
    err.str("");
    io.pollInput = [] { return cli::InputEvent::Ended; };
    EXPECT_EQ(run({"--simulate", "--count", "3"}), cli::kExitInputEnded);
    EXPECT_NE(err.str().find("kt6143r-flash: input ended before radio No.2"), std::string::npos) << err.str();
}

// Standard input for a run in virtual time: a wait that never blocks and
// finds the input's handle ready while a line waits there.
struct FakeInput final : platform::WaitBackend {
    static constexpr platform::NativeHandle kHandle = 7;
    bool lineWaiting = false;
    bool woken = false;
    Result wait(std::span<const platform::NativeHandle> handles, std::optional<std::uint32_t>, bool wakeable) override {
        Result r;
        if (wakeable && woken) {
            woken = false;
            r.woken = true;
        }
        for (std::size_t i = 0; i < handles.size(); ++i)
            if (handles[i] == kHandle && lineWaiting) r.ready |= std::uint64_t{1} << i;
        return r;
    }
    void wake() override { woken = true; }
};

// Waiting for Enter, the run sleeps on standard input: no tick until a line
// comes, however long that takes, and the next unit starts as it arrives.
TEST_F(FlashRig, WaitingForEnterSleepsOnStandardInputUntilALineComes) {
    auto input = std::make_unique<FakeInput>();
    FakeInput& stdinFake = *input;
    platform::Heartbeat heart(std::move(input));
    io.heartbeat = &heart;
    io.inputHandle = FakeInput::kHandle;
    io.pollInput = [&] {
        if (!stdinFake.lineWaiting) return cli::InputEvent::Nothing;
        stdinFake.lineWaiting = false;
        return cli::InputEvent::Line;
    };
    bool prompted = false;
    std::uint32_t promptedAt = 0;
    std::uint64_t waitsAtPrompt = 0;
    io.onTick = [&](cli::RunView&) {
        if (!prompted && err.str().find("press Enter") != std::string::npos) {
            prompted = true;
            promptedAt = clock.now();
            waitsAtPrompt = heart.stats().waits;
        }
    };
    io.maxRunMs = 3600000;  // an hour of virtual time, if nothing ever came
    EXPECT_EQ(run({"--simulate", "--count", "2"}), cli::kExitSetup);  // gave up
    ASSERT_TRUE(prompted);
    EXPECT_EQ(radiosMade, 1);
    // A wait or two after the prompt's tick took the whole rest of the hour.
    EXPECT_LE(heart.stats().waits - waitsAtPrompt, 2u);
    EXPECT_GT(clock.now() - promptedAt, 3000000u);

    // Enter at the prompt: the wait ends on standard input, at once.
    err.str("");
    prompted = false;
    std::uint32_t secondUnitAt = 0;
    io.onTick = [&](cli::RunView& v) {
        if (!prompted && err.str().find("press Enter") != std::string::npos) {
            prompted = true;
            promptedAt = clock.now();
            stdinFake.lineWaiting = true;
        }
        if (prompted && v.engine.state() == seq::State::Start && !secondUnitAt) secondUnitAt = clock.now();
    };
    io.maxRunMs = 600000;
    EXPECT_EQ(run({"--simulate", "--count", "2"}), cli::kExitOk) << err.str();
    EXPECT_EQ(radiosMade, 3);
    ASSERT_NE(secondUnitAt, 0u);
    EXPECT_LE(secondUnitAt - promptedAt, 3u);  // the ticks of Ready, not a poll period
}

TEST_F(FlashRig, AFailedUnitStopsTheRunAndIsReported) {
    faults = "silent@block:10";
    const auto report = tempFile("r.jsonl");
    EXPECT_EQ(run({"--simulate", "--count", "3", "--no-wait", "--report", report.string()}), 18);
    EXPECT_EQ(radiosMade, 1);
    std::ifstream in(report);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_NE(line.find("\"result\":\"failed\",\"error_code\":8,\"error_name\":\"RomData\",\"exit_status\":18"),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("\"blocks\":9,"), std::string::npos) << line;
    EXPECT_FALSE(std::getline(in, line));
}

std::vector<std::string> reportLines(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(FlashRig, KeepGoingWritesTheUnitsAfterAFailedOneAndEndsWithItsStatus) {
    io.simulatedRadio = [this](const std::string&) { return shell::makeSimulatedRadio(++radiosMade == 2 ? "silent@block:10" : ""); };
    const auto report = tempFile("r.jsonl");
    EXPECT_EQ(run({"--simulate", "--count", "3", "--no-wait", "--keep-going", "--report", report.string()}), 18);
    EXPECT_EQ(radiosMade, 3);
    const auto lines = reportLines(report);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(has(lines[0], "{\"unit\":1,\"result\":\"written\",\"error_code\":0,")) << lines[0];
    EXPECT_TRUE(has(lines[1], "{\"unit\":2,\"result\":\"failed\",\"error_code\":8,")) << lines[1];
    EXPECT_TRUE(has(lines[2], "{\"unit\":3,\"result\":\"written\",\"error_code\":0,")) << lines[2];
    EXPECT_TRUE(has(lines[0], "\"cause\":null,\"state\":null,")) << lines[0];
    EXPECT_TRUE(has(lines[1], "\"cause\":\"timeout\",\"state\":33,\"state_name\":\"RomW_Data\",\"expected_byte\":251,"
                              "\"received_byte\":null,\"block_address\":"))
        << lines[1];
    EXPECT_EQ(err.str(),
              "kt6143r-flash: unit 2 failed: RomData (exit status 18)\n"
              "kt6143r-flash: 2 units written, 1 failed\n");
    // The log's numbers count written radios, as in the window.
    EXPECT_TRUE(has(finalLog, "(No.2)")) << finalLog;
    EXPECT_FALSE(meter.open);
}

// --timeout cancels a unit that takes too long as the Cancel button would.
// A radio that never accepts the write: without the watchdog the run only
// ends where the test gives up.
TEST_F(FlashRig, TheWatchdogCancelsAUnitThatTakesTooLong) {
    faults = "silent@accept";
    io.maxRunMs = 20000;
    EXPECT_EQ(run({"--simulate"}), cli::kExitSetup);
    EXPECT_TRUE(has(err.str(), "gave up after 20000 ms")) << err.str();

    err.str("");
    const auto report = tempFile("r.jsonl");
    std::optional<std::uint32_t> unitStart;
    io.onTick = [&](cli::RunView& v) {
        if (!unitStart && v.engine.state() == 9) unitStart = platform::tickCount();
    };
    EXPECT_EQ(run({"--simulate", "--timeout", "3", "--report", report.string()}), cli::kExitWatchdog);
    ASSERT_TRUE(unitStart.has_value());
    EXPECT_LE(platform::tickCount() - *unitStart, 3020u);
    EXPECT_GE(platform::tickCount() - *unitStart, 2990u);
    EXPECT_FALSE(meter.open);
    ASSERT_TRUE(meter.lastApplied.has_value());
    EXPECT_EQ(meter.lastApplied->rts, platform::LineControl::Off);
    EXPECT_EQ(meter.lastApplied->dtr, platform::LineControl::Off);
    EXPECT_TRUE(has(finalLog, "\r\n\r\n* Cancel *\r\n\r\n")) << finalLog;
    EXPECT_EQ(err.str(),
              "kt6143r-flash: unit 1 cancelled: it took longer than 3 s (--timeout), in state 25 (Firm_SendAdr) "
              "(exit status 5)\n");
    const auto lines = reportLines(report);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(has(lines[0], "\"result\":\"cancelled\",\"error_code\":0,\"error_name\":\"None\",\"exit_status\":5,"))
        << lines[0];
    EXPECT_TRUE(has(lines[0], "\"cause\":\"watchdog\",\"state\":25,\"state_name\":\"Firm_SendAdr\",")) << lines[0];

    // With --keep-going every unit gets its own time.
    err.str("");
    EXPECT_EQ(run({"--simulate", "--timeout", "3", "--count", "2", "--no-wait", "--keep-going"}), cli::kExitWatchdog);
    EXPECT_TRUE(has(err.str(), "unit 2 cancelled: it took longer than 3 s")) << err.str();
    EXPECT_TRUE(has(err.str(), "kt6143r-flash: 0 units written, 2 failed\n")) << err.str();
}

// A run that gives up mid-write (its time limit, a virtual clock nothing
// can wake) leaves no radio in boot mode: both lines off before the port
// closes, not just the port closed as the writer goes.
TEST_F(FlashRig, ARunThatGivesUpReleasesTheRadioBeforeItsPortCloses) {
    faults = "silent@accept";
    io.maxRunMs = 20000;
    std::optional<platform::PortConfig> inBootMode;
    io.onTick = [&](cli::RunView& v) {
        if (v.engine.state() == seq::State::Firm_SendAdr) inBootMode = v.meter.lastApplied;
    };
    EXPECT_EQ(run({"--simulate"}), cli::kExitSetup);
    ASSERT_TRUE(has(err.str(), "gave up after 20000 ms")) << err.str();
    ASSERT_TRUE(inBootMode.has_value());
    EXPECT_EQ(inBootMode->dtr, platform::LineControl::On);  // the fixture's radio was held in boot mode
    EXPECT_FALSE(meter.open);  // as the run left it, before its writers went
    ASSERT_TRUE(meter.lastApplied.has_value());
    EXPECT_EQ(meter.lastApplied->rts, platform::LineControl::Off);
    EXPECT_EQ(meter.lastApplied->dtr, platform::LineControl::Off);
}

// What -v adds to a failed unit, and what the report and the trace keep of it.
TEST_F(FlashRig, EveryFailureTellsItsCause) {
    const struct {
        const char* faults;
        int status;
        const char* verbose;  // the -v line after "unit 1: "
        const char* report;   // part of the report line
    } cases[] = {
        {"silent@block:10", 18, "timeout waiting for 0xFB in state 33 (RomW_Data), block 0x",
         "\"cause\":\"timeout\",\"state\":33,\"state_name\":\"RomW_Data\",\"expected_byte\":251,"},
        {"reply@accept=0x05", 17, "wrong byte 0x05 instead of 0x02 in state 25 (Firm_SendAdr)",
         "\"cause\":\"wrong byte\",\"state\":25,\"state_name\":\"Firm_SendAdr\",\"expected_byte\":2,"
         "\"received_byte\":5,\"block_address\":null,\"os_error\":null,\"os_reason\":null,"},
        {"silent@sync", 14, "timeout waiting for 0x00 in state 17 (Boot_Check_Loop)", "\"cause\":\"timeout\",\"state\":17,"},
        {"vanish@block:100", 21, "device gone in state 33 (RomW_Data), block 0x",
         "\"cause\":\"device gone\",\"state\":33,"},
        {"line-fail@dtr:2", 19, "line failed in state 37 (Wake_Mode_Off): ", "\"cause\":\"line failed\",\"state\":37,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.faults);
        err.str("");
        faults = c.faults;
        const auto report = tempFile(std::string("r-") + std::to_string(c.status) + ".jsonl");
        const auto trace = tempFile(std::string("t-") + std::to_string(c.status) + ".log");
        EXPECT_EQ(run({"--simulate", "-v", "--report", report.string(), "--trace", trace.string()}), c.status);
        const std::string e = err.str();
        EXPECT_TRUE(has(e, std::string("\nkt6143r-flash: unit 1: ") + c.verbose)) << e;
        const auto lines = reportLines(report);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(has(lines[0], c.report)) << lines[0];
        EXPECT_TRUE(has(lines[0], std::string("\"reason\":\"") + c.verbose)) << lines[0];

        // The trace ends with the unit's outcome, and no failure is written twice.
        const auto traceLines = reportLines(trace);
        ASSERT_FALSE(traceLines.empty());
        EXPECT_TRUE(has(traceLines.back(), " END unit 1 failed: error " + std::to_string(c.status - 10) + " ") &&
                    has(traceLines.back(), c.verbose))
            << traceLines.back();
        std::set<std::string> failures;
        for (const std::string& l : traceLines)
            if (has(l, " FAIL ")) {
                EXPECT_TRUE(failures.insert(l).second) << "repeated: " << l;
            }
    }
}

// Every byte of a device path reaches the report as valid JSON.
TEST_F(FlashRig, TheReportEscapesWhatItCopies) {
    const auto report = tempFile("r.jsonl");
    EXPECT_EQ(run({"--device", "/nonexistent/caf\xe9\"\\\x01tty", "--report", report.string()}), 13);
    const auto lines = reportLines(report);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(has(lines[0], R"("device":"/nonexistent/caf\ufffd\"\\\u0001tty")")) << lines[0];
    EXPECT_TRUE(has(lines[0], "\"cause\":\"open failed\",\"state\":9,")) << lines[0];
    // The system's own number: ENOENT, or on Windows the refused name.
    EXPECT_TRUE(std::regex_search(lines[0], std::regex("\"os_error\":[1-9][0-9]*,"))) << lines[0];
}

TEST_F(FlashRig, TheWindowsSettingsGiveThePortAndItsDeviceAndStayUntouched) {
    const auto ini = tempFile("kt6143r.INI");
    const std::string content = "[Global]\r\nComPort=7\r\n[Ports]\r\nCOM7=sim\r\n";
    std::ofstream(ini, std::ios::binary) << content;
    io.settingsPath = ini.string();
    const auto report = tempFile("r.jsonl");
    EXPECT_EQ(run({"--report", report.string()}), cli::kExitOk) << err.str();
    EXPECT_EQ(radiosMade, 1);  // COM7 led to the simulated radio
    std::ifstream in(report);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_NE(line.find("\"port\":7,\"device\":\"sim\""), std::string::npos) << line;
    std::ifstream back(ini, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(back), {}), content);

    // A port given on the command line wins; COM2 has no device here.
    err.str("");
    EXPECT_EQ(run({"--port", "2", "--device", tempFile("no-such-tty").string()}), 13);

    const struct {
        const char* text;
        std::int32_t port;
    } values[] = {{"ComPort=256", 256}, {"ComPort=0x10", 16}, {"ComPort=257", 1}, {"ComPort=abc", 1}, {"", 1}};
    for (const auto& v : values) {
        std::ofstream(ini, std::ios::binary | std::ios::trunc) << "[Global]\n" << v.text << "\n";
        EXPECT_EQ(cli::defaultPort(ini.string()), v.port) << v.text;
    }
    EXPECT_EQ(cli::defaultPort(tempFile("absent.INI").string()), 1);
    EXPECT_EQ(cli::defaultPort(""), 1);
}

TEST_F(FlashRig, FilesThatCannotBeOpenedAndBadFaultsStopBeforeAnyWrite) {
    io.simulatedRadio = nullptr;  // the built-in simulator checks its fault rows
    EXPECT_EQ(run({"--simulate=explode@everything"}), cli::kExitUsage);
    EXPECT_EQ(err.str().rfind("kt6143r-flash: --simulate: ", 0), 0u) << err.str();
    EXPECT_NE(err.str().find("Try 'kt6143r-flash --help'"), std::string::npos);
    err.str("");
    const auto dir = tempFile("dir");
    std::filesystem::create_directories(dir);
    EXPECT_EQ(run({"--simulate", "--report", dir.string()}), cli::kExitSetup);
    EXPECT_EQ(run({"--simulate", "--trace", (dir / "missing" / "t.log").string()}), cli::kExitSetup);
    EXPECT_EQ(meter.opens, 0u);
}

// A built-in image that fails its check is said on the error stream before
// the process aborts: no window shows its box here.
TEST_F(FlashRig, ARejectedBuiltInImageIsSaidBeforeTheAbort) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<std::uint8_t> bytes(300, 0x12);
    unscramble(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    const StoredImage bad{0x1000, 0x1000 + 299, bytes.data()};
    io.image = &bad;
    io.err = &std::cerr;
    EXPECT_EXIT(run({"--simulate"}), ::testing::ExitedWithCode(3),
                "^kt6143r-flash: RomCheck: Inside RomImage Error\nAbnormal program termination");
}

TEST_F(FlashRig, TraceRecordsTheExchange) {
    const auto trace = tempFile("t.log");
    faults = "silent@bitrate:2";
    EXPECT_EQ(run({"--simulate", "--trace", trace.string()}), 15);
    std::ifstream in(trace);
    const std::string t((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(t.find("OPEN sim"), std::string::npos) << t.substr(0, 400);
    EXPECT_NE(t.find("TX "), std::string::npos);
    EXPECT_NE(t.find("CLOSE"), std::string::npos);
}

TEST_F(FlashRig, AFailedOpenLeavesItsExplanationInTheTrace) {
    const auto trace = tempFile("t.log");
    const auto ini = tempFile("kt6143r.INI");
    const std::string cable = platform::defaultPortPath(200);  // a port no machine here has
    std::ofstream(ini) << "[Ports]\nCOM2=" << cable << "\n";
    io.settingsPath = ini.string();
    EXPECT_EQ(run({"--port", "2", "--trace", trace.string()}), 13);
    std::ifstream in(trace);
    const std::string t((std::istreambuf_iterator<char>(in)), {});
    const std::size_t fail = t.find("FAIL open: no such device");
    const std::size_t device = t.find(" NOTE COM 2 = " + cable + " (from [Ports] in " + ini.string() + ")\n");
    const std::size_t reason = t.find(" NOTE Reason: no such device (open " + cable + ": ");
    const std::size_t none = t.find(" NOTE No serial devices are present.\n");
    ASSERT_NE(fail, std::string::npos) << t;
    ASSERT_NE(device, std::string::npos) << t;
    ASSERT_NE(reason, std::string::npos) << t;
    ASSERT_NE(none, std::string::npos) << t;
    EXPECT_LT(fail, device);
    EXPECT_LT(device, reason);
    EXPECT_LT(reason, none);
    // The same paragraph as in the log.
    EXPECT_NE(finalLog.find("\r\nCOM 2 = " + cable + " (from [Ports] in "), std::string::npos);
}

// -v sums a failed open up with the remedy the log's paragraph gives: for a
// [Ports] value that is no absolute path, that value, not the cable.
TEST_F(FlashRig, VerboseSaysToCorrectARefusedPortsValue) {
    const auto ini = tempFile("kt6143r.INI");
    std::ofstream(ini) << "[Ports]\nCOM3=dev/ttyUSB0\n";
    io.settingsPath = ini.string();
    EXPECT_EQ(run({"--port", "3", "-v"}), 13);
    const std::string remedy = std::string("a [Ports] value must be an absolute path (") +
                               platform::portPathExample() +
                               "), a USB identity (usb:VVVV:PPPP, usb:VVVV:PPPP:SERIAL, usb::SERIAL) or sim: correct "
                               "the line COM3= in " + ini.string();
    EXPECT_TRUE(has(err.str(), "): no such device; " + remedy + "\n")) << err.str();
    EXPECT_FALSE(has(err.str(), "plugged in")) << err.str();
    EXPECT_TRUE(has(finalLog, "A" + remedy.substr(1) + ".\r\n")) << finalLog;
}

TEST_F(FlashRig, OnATerminalTheBarIsRedrawnInPlaceAndClearedAtTheEnd) {
    io.outIsTerminal = true;
    io.terminalWidth = 100;
    EXPECT_EQ(run({"--simulate"}), cli::kExitOk);
    const std::string s = out.str();
    EXPECT_NE(s.find("\rWriting ROM Data..... [###"), std::string::npos);
    EXPECT_NE(s.find("100%  784/784 blocks  0:00 left"), std::string::npos);
    // Nothing of the bar is left behind: the last carriage return clears the line.
    EXPECT_EQ(s.back(), '\n');
    EXPECT_EQ(s.substr(s.rfind('\r'), 4), "\r\x1b[K");
    // Stripped of the redraws, the log lines are those of a plain run.
    std::string plain;
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] == '\r') {
            const std::size_t clear = s.find("\x1b[K", i);
            i = clear + 3;
            continue;
        }
        plain += s[i++];
    }
    const auto lines = splitLines(plain);
    EXPECT_EQ(lines.back(), "Completed (No.1).");
}

TEST_F(FlashRig, AConsoleWithoutControlsHasTheBarOverwrittenWithBlanks) {
    io.outIsTerminal = true;
    io.terminalControls = false;
    io.terminalWidth = 100;
    EXPECT_EQ(run({"--simulate"}), cli::kExitOk);
    const std::string s = out.str();
    EXPECT_EQ(s.find('\x1b'), std::string::npos);
    EXPECT_NE(s.find("\rWriting ROM Data..... [###"), std::string::npos);
    // What a console that knows only carriage return and line feed shows:
    // the log lines of a plain run, with nothing of the bar left in them.
    std::vector<std::string> screen(1);
    std::size_t column = 0;
    for (const char c : s) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            screen.emplace_back();
            column = 0;
        } else {
            std::string& row = screen.back();
            if (column < row.size())
                row[column] = c;
            else
                row += c;
            ++column;
        }
    }
    screen.pop_back();  // after the last line feed
    out.str("");
    io.outIsTerminal = false;
    EXPECT_EQ(run({"--simulate"}), cli::kExitOk);
    std::vector<std::string> plain = logLines(out.str());
    for (auto* rows : {&screen, &plain})
        for (std::string& row : *rows)
            while (!row.empty() && row.back() == ' ') row.pop_back();
    EXPECT_EQ(screen, plain);
}

TEST_F(FlashRig, AHeldTerminalHoldsWhatIsShownNeverTheWrite) {
    io.outIsTerminal = true;
    io.terminalWidth = 100;
    io.outputThread = true;
    EXPECT_EQ(run({"--simulate"}), cli::kExitOk);
    const std::vector<std::string> unheld = terminalScreenOf(out.str());

    // Held from the first byte on: the terminal is let go only once the
    // radio has its image, so a run whose engine waited for the terminal
    // would never get there (the releaser gives up after 60 s).
    HeldTerminal terminal;
    std::ostream held(&terminal);
    io.out = &held;
    std::atomic<bool> written{false};
    std::atomic<bool> gaveUp{false};
    io.onTick = [&](cli::RunView& v) {
        if (v.engine.state() == seq::State::Completed) written = true;
    };
    std::thread releaser([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!written && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        gaveUp = !written;
        terminal.release();
    });
    EXPECT_EQ(run({"--simulate"}), cli::kExitOk);
    releaser.join();
    EXPECT_FALSE(gaveUp);
    // Once let go, the terminal shows what it would have shown.
    EXPECT_EQ(terminalScreenOf(terminal.text()), unheld);
    EXPECT_EQ(terminalScreenOf(terminal.text()).rbegin()[1], "Completed (No.1).");
}

TEST_F(FlashRig, AcknowledgementsThatComeLateAreExplainedAtTheUnitsEnd) {
    // The simulated radio answers each block `extraMs` late. That may be
    // its own flash, a hub, a virtual machine or an adapter's latency timer:
    // the figure and its cost are said whatever the cause, the timer's fix
    // only where one is found set longer than the fix asks for.
    enum class Said { Nothing, TimerFix, UsualCauses };
    const struct {
        int extraMs;
        std::optional<int> timerMs;
        Said said;
    } cases[] = {
        {0, 16, Said::Nothing},
        {4, 16, Said::Nothing},  // within the margin
        {16, 16, Said::TimerFix},
        {16, 1, Said::UsualCauses},             // the timer is as short as it goes
        {16, std::nullopt, Said::UsualCauses},  // no timer found
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.extraMs << " ms, timer " << c.timerMs.value_or(-1));
        err.str("");
        faults = c.extraMs == 0 ? "" : "program-delay=" + std::to_string(c.extraMs);
        io.adapterLatency = [&c](const std::string&) {
            return platform::AdapterLatency{c.timerMs, c.timerMs ? "the timer's place" : ""};
        };
        const auto report = tempFile("latency-" + std::to_string(c.extraMs) + "-" +
                                     std::to_string(c.timerMs.value_or(0)) + ".jsonl");
        // Two units: the note comes once per port and run.
        EXPECT_EQ(run({"--simulate", "--count", "2", "--no-wait", "--report", report.string()}), cli::kExitOk)
            << err.str();
        std::string line;
        {
            std::ifstream in(report);  // closed before the next case: Windows keeps open files
            std::getline(in, line);
        }
        std::smatch m;
        // Milliseconds with one decimal, a JSON number.
        ASSERT_TRUE(std::regex_search(line, m, std::regex("\"ack_latency_ms\":([0-9]+\\.[0-9])[,}]"))) << line;
        const double median = std::stod(m[1]);
        EXPECT_GE(median, c.extraMs);
        EXPECT_LT(median, c.extraMs + 1);  // the radio answers on the tick after the block's wire time
        const std::string said = err.str();
        const std::string figure = "kt6143r-flash: Acknowledgements came a median of " + m[1].str() +
                                   " ms after each block; at 1 ms this write would have taken about ";
        EXPECT_EQ(said.find(figure) != std::string::npos, c.said != Said::Nothing) << said;
        EXPECT_EQ(said.find(figure), said.rfind(figure)) << "said twice: " << said;
        EXPECT_EQ(said.find("latency timer is 16 ms (the timer's place)") != std::string::npos, c.said == Said::TimerFix)
            << said;
        EXPECT_EQ(said.find("The usual causes: a USB adapter's latency timer") != std::string::npos,
                  c.said == Said::UsualCauses)
            << said;
        if (c.said == Said::Nothing) continue;
        // What it cost: each of the 784 blocks' acknowledgements past the
        // millisecond, some 12 s for 16 ms.
        std::smatch t;
        ASSERT_TRUE(std::regex_search(said, t, std::regex("about ([0-9]+) s instead of ([0-9]+) s\\."))) << said;
        EXPECT_LT(std::stoi(t[1]), std::stoi(t[2]));
        const int savedS = std::stoi(t[2]) - std::stoi(t[1]);
        EXPECT_NEAR(savedS, 784 * (c.extraMs - 1 + 0.5) / 1000.0, 1.5) << said;
    }
}

}  // namespace

namespace {

std::int64_t reportNumber(const std::string& line, const std::string& field) {
    const auto at = line.find("\"" + field + "\":");
    if (at == std::string::npos) return -1;
    return std::stoll(line.substr(at + field.size() + 3));
}

// A radio not yet seated for its first two boot sequences: with three
// attempts it is one unit written, and the log reads as for any write.
TEST_F(FlashRig, ConnectAttemptsWriteARadioThatFirstAnswersOnTheThirdAttempt) {
    faults = "instant";
    ASSERT_EQ(run({"--simulate"}), cli::kExitOk);
    const std::string plainLog = finalLog;

    faults = "instant,unseated=2";
    radiosMade = 0;
    const auto report = tempFile("r.jsonl");
    EXPECT_EQ(run({"--simulate", "--connect-attempts", "3", "--report", report.string()}), cli::kExitOk);
    EXPECT_EQ(err.str(),
              "kt6143r-flash: no answer from the radio, trying again (attempt 2)\n"
              "kt6143r-flash: no answer from the radio, trying again (attempt 3)\n");
    EXPECT_EQ(finalLog, plainLog);
    EXPECT_EQ(radiosMade, 1);  // the port stays open: one radio, three boot sequences
    EXPECT_EQ(meter.opens, 1u);
    const auto lines = reportLines(report);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(has(lines[0], "\"result\":\"written\"")) << lines[0];
    EXPECT_EQ(reportNumber(lines[0], "connect_attempts"), 3);
    // Two failed attempts of 5 s and a pause each come before the write.
    EXPECT_GE(reportNumber(lines[0], "duration_ms"), 2 * 5500);

    // -q keeps them to itself, as every note; the trace has them between
    // the attempts' line changes.
    err.str("");
    const auto trace = tempFile("t.log");
    EXPECT_EQ(run({"--simulate", "-q", "--connect-attempts", "3", "--trace", trace.string()}), cli::kExitOk);
    EXPECT_EQ(err.str(), "");
    std::ifstream in(trace);
    const std::string t((std::istreambuf_iterator<char>(in)), {});
    const auto second = t.find("NOTE no answer from the radio, trying again (attempt 2)");
    const auto third = t.find("NOTE no answer from the radio, trying again (attempt 3)");
    ASSERT_NE(second, std::string::npos) << t.substr(0, 2000);
    ASSERT_NE(third, std::string::npos);
    EXPECT_LT(second, third);
    EXPECT_EQ(t.find("OPEN", t.find("OPEN") + 1), std::string::npos) << "one open for all three attempts";
}

TEST_F(FlashRig, ConnectAttemptsGoOnlyToARadioThatSaidNothingAndCountNoFailedUnit) {
    const auto report = tempFile("r.jsonl");
    // Answered the loop check, then nothing: a failure as before.
    faults = "silent@start";
    EXPECT_EQ(run({"--simulate", "--connect-attempts", "5", "--report", report.string()}), 14);
    EXPECT_EQ(err.str(), "kt6143r-flash: unit 1 failed: Boot (exit status 14)\n");

    // --keep-going: the second radio needs more attempts than it has; only
    // it is a failed unit.
    err.str("");
    radiosMade = 0;
    io.simulatedRadio = [this](const std::string&) {
        return shell::makeSimulatedRadio(++radiosMade == 2 ? "instant,unseated=2" : "instant,unseated=1");
    };
    EXPECT_EQ(run({"--simulate", "--count", "3", "--no-wait", "--keep-going", "--connect-attempts", "2", "--report",
                   report.string()}),
              14);
    EXPECT_EQ(err.str(),
              "kt6143r-flash: no answer from the radio, trying again (attempt 2)\n"
              "kt6143r-flash: no answer from the radio, trying again (attempt 2)\n"
              "kt6143r-flash: unit 2 failed: Boot (exit status 14)\n"
              "kt6143r-flash: no answer from the radio, trying again (attempt 2)\n"
              "kt6143r-flash: 2 units written, 1 failed\n");
    const auto lines = reportLines(report);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(reportNumber(lines[0], "connect_attempts"), 1);
    EXPECT_TRUE(has(lines[0], "\"cause\":\"timeout\",\"state\":18,")) << lines[0];
    EXPECT_TRUE(has(lines[1], "\"result\":\"written\"")) << lines[1];
    EXPECT_EQ(reportNumber(lines[1], "connect_attempts"), 2);
    EXPECT_TRUE(has(lines[2], "\"result\":\"failed\",\"error_code\":4,")) << lines[2];
    EXPECT_TRUE(has(lines[2], "\"cause\":\"timeout\",\"state\":17,")) << lines[2];
    EXPECT_EQ(reportNumber(lines[2], "connect_attempts"), 2);
    EXPECT_TRUE(has(lines[3], "\"result\":\"written\"")) << lines[3];
}

// --timeout bounds the unit, every attempt included: with no limit on the
// attempts a radio that never answers is cancelled at the time.
TEST_F(FlashRig, TheTimeoutBoundsEveryConnectAttempt) {
    faults = "unseated=1000";
    const auto report = tempFile("r.jsonl");
    EXPECT_EQ(run({"--simulate", "--connect-attempts", "0", "--timeout", "12", "--report", report.string()}),
              cli::kExitWatchdog);
    EXPECT_EQ(err.str(),
              "kt6143r-flash: no answer from the radio, trying again (attempt 2)\n"
              "kt6143r-flash: no answer from the radio, trying again (attempt 3)\n"
              "kt6143r-flash: unit 1 cancelled: it took longer than 12 s (--timeout), in state 17 (Boot_Check_Loop) "
              "(exit status 5)\n");
    const auto lines = reportLines(report);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(reportNumber(lines[0], "connect_attempts"), 3);
    EXPECT_GE(reportNumber(lines[0], "duration_ms"), 12000);
    EXPECT_LE(reportNumber(lines[0], "duration_ms"), 12020);
    EXPECT_FALSE(meter.open);
    EXPECT_EQ(meter.lastApplied->rts, platform::LineControl::Off);
    EXPECT_EQ(meter.lastApplied->dtr, platform::LineControl::Off);
}

// --wait-for-port in virtual time: the machine is the fake survey, the
// watch a fake that changes when the test plugs the device in, and the
// device itself a simulated radio in place of the one the path would open.
struct WaitRig : FlashRig {
    std::string path = "/dev/ttyKT0";
    std::optional<std::uint32_t> changeAt;
    bool changePlugs = true;  // false: the change is another device's
    int watches = 0;

    struct Watch : platform::DeviceWatch {
        WaitRig& rig;
        explicit Watch(WaitRig& r) : rig(r) {}
        platform::InputWait prepareWait() override {
            platform::InputWait w;
            w.dueTick = rig.changeAt;
            return w;
        }
        bool takeChanges() override {
            if (!rig.changeAt || static_cast<std::int32_t>(platform::tickCount() - *rig.changeAt) < 0) return false;
            rig.changeAt.reset();
            if (rig.changePlugs) rig.machine.alsoPresent.push_back(rig.path);
            return true;
        }
        std::string slowLook() const override { return rig.slowLook; }
    };
    std::string slowLook;  // what the watch says of itself

    WaitRig() {
        io.deviceWatch = [this](const std::vector<std::string>& paths, std::string&) {
            EXPECT_EQ(paths, std::vector<std::string>{path});
            ++watches;
            return std::unique_ptr<platform::DeviceWatch>(std::make_unique<Watch>(*this));
        };
        io.decorateDevice = [](std::unique_ptr<platform::SerialDevice>) { return shell::makeSimulatedRadio("instant"); };
    }
};

TEST_F(WaitRig, ADeviceThatAppearsLaterIsWaitedForAndAgainAfterItIsPulled) {
    changeAt = kStartTick + 2000;
    std::optional<std::uint32_t> firstOpen;
    bool pulled = false;
    io.onTick = [&](cli::RunView& v) {
        if (!firstOpen && v.engine.state() == 9) firstOpen = platform::tickCount();
        // Pulled once the first radio is written: back in 3 s.
        if (!pulled && v.engine.unitCount() == 1) {
            pulled = true;
            machine.alsoPresent.clear();
            changeAt = platform::tickCount() + 3000;
        }
    };
    const auto report = tempFile("r.jsonl");
    EXPECT_EQ(run({"--device", path, "--wait-for-port", "--count", "2", "--no-wait", "--report", report.string()}),
              cli::kExitOk)
        << err.str();
    EXPECT_EQ(err.str(),
              "kt6143r-flash: waiting for /dev/ttyKT0 (COM1) to be plugged in\n"
              "kt6143r-flash: waiting for /dev/ttyKT0 (COM1) to be plugged in\n");
    ASSERT_TRUE(firstOpen);
    EXPECT_EQ(*firstOpen - kStartTick, 2000 + shell::kArrivalSettleMs + 1);
    EXPECT_EQ(watches, 2);
    EXPECT_EQ(reportLines(report).size(), 2u);
}

TEST_F(WaitRig, InterruptEndsTheWaitAndADevicePresentNeedsNone) {
    changeAt = kStartTick + 1000;
    changePlugs = false;
    io.onTick = [&](cli::RunView& v) {
        if (platform::tickCount() - kStartTick >= 1000) cli::noteStop(*v.stop, SIGINT);
    };
    const std::uint32_t t0 = platform::tickCount();
    EXPECT_EQ(run({"--device", path, "--wait-for-port"}), 130);
    EXPECT_EQ(err.str(), "kt6143r-flash: waiting for /dev/ttyKT0 (COM1) to be plugged in\n");
    EXPECT_EQ(meter.opens, 0u);
    EXPECT_LT(platform::tickCount() - t0, 1100u);

    err.str("");
    io.onTick = {};
    stop.count = 0;
    stop.signal = 0;
    machine.alsoPresent.push_back(path);
    EXPECT_EQ(run({"--device", path, "--wait-for-port"}), cli::kExitOk);
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(watches, 1);
}

TEST_F(WaitRig, AWatchThatOnlyLooksIsSaidOnceAndStillFindsTheDevice) {
    slowLook = "inotify_add_watch /dev: No space left on device";
    changeAt = kStartTick + 3 * platform::kSlowLookMs;  // the third look finds it
    EXPECT_EQ(run({"--device", path, "--wait-for-port", "--count", "2", "--no-wait"}), cli::kExitOk) << err.str();
    EXPECT_EQ(err.str(),
              "kt6143r-flash: waiting for /dev/ttyKT0 (COM1) to be plugged in\n"
              "kt6143r-flash: cannot watch for /dev/ttyKT0 (COM1) (inotify_add_watch /dev: No space left on device): "
              "looking for it once a second\n");
}

int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A full disk under the report or the trace: said once with the system's
// reason, no further unit is started, and the status says so unless the
// unit's own is worse.
TEST_F(FlashRig, AReportOrTraceThatCannotBeWrittenIsSaidOnceAndEndsTheRun) {
#if defined(_WIN32)
    GTEST_SKIP() << "a full device is a POSIX one";
#endif
    const struct {
        const char* option;
        const char* faults;
        int status;
    } cases[] = {
        {"--report", "", cli::kExitSetup},
        {"--trace", "", cli::kExitSetup},
        {"--report", "silent@block:10", 18},
        {"--trace", "silent@block:10", 18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.faults);
        out.str("");
        err.str("");
        radiosMade = 0;
        faults = c.faults;
        EXPECT_EQ(run({"--simulate", "--count", "3", "--no-wait", "--keep-going", c.option, "/dev/full"}), c.status);
        const std::string file = std::string(c.option) == "--report" ? "report" : "trace";
        EXPECT_EQ(countOf(err.str(), "cannot write " + file + " file '/dev/full': No space left on device"), 1)
            << err.str();
        EXPECT_EQ(radiosMade, 1);
    }
}

TEST_F(FlashRig, AnUnusablePortInTheSettingsIsAWarningWhenItWouldBeUsed) {
    const auto settings = tempFile("kt6143r.INI");
    std::ofstream(settings, std::ios::binary) << "[Global]\r\nComPort=12a\r\n";
    io.settingsPath = settings.string();
    EXPECT_EQ(run({"--simulate", "-q"}), cli::kExitOk);
    EXPECT_EQ(err.str(), "kt6143r-flash: warning: ComPort=12a in [Global] of " + settings.string() +
                             " is not a COM port number from 1 to 256; COM1 is used instead\n");
    err.str("");
    EXPECT_EQ(run({"--simulate", "-q", "--port", "3"}), cli::kExitOk);
    EXPECT_EQ(err.str(), "");
}

// A path with an escape sequence in it reaches the terminal as text.
TEST_F(FlashRig, ControlBytesInADevicePathArePrintedEscaped) {
    for (const char* verbosity : {"-v", "-q"}) {
        SCOPED_TRACE(verbosity);
        out.str("");
        err.str("");
        EXPECT_EQ(run({"--device", "/nonexistent/\x1b]0;owned\x07tty", verbosity}), 13);
        const std::string printed = out.str() + err.str();
        EXPECT_EQ(printed.find('\x1b'), std::string::npos) << printed;
        EXPECT_EQ(printed.find('\x07'), std::string::npos) << printed;
        EXPECT_NE(err.str().find("/nonexistent/\\x1b]0;owned\\x07tty"), std::string::npos) << err.str();
    }
}

// Whatever outside text an error or warning quotes (fault rows, a settings
// value, a [Ports] path), its control bytes are shown, C1 ones included.
TEST_F(FlashRig, ControlBytesInEveryQuotedTextArePrintedEscaped) {
    const auto settings = tempFile("kt6143r.INI");
    std::ofstream(settings, std::ios::binary)
        << "[Global]\r\nComPort=\x9b" "2J\r\n[Ports]\r\nCOM2=/nonexistent/\x1b[2J\xc2\x9b\r\n";
    io.settingsPath = settings.string();
    const struct {
        std::vector<std::string> args;
        int status;
        std::string shown;
    } cases[] = {
        {{"--simulate=silent@block:\x1b[2J"}, cli::kExitUsage, "'silent@block:\\x1b[2J'"},
        {{"--device", "sim:\x9b" "2J"}, cli::kExitUsage, "'\\x9b2J'"},
        {{"--simulate", "-q"}, cli::kExitOk, "ComPort=\\x9b2J in [Global]"},
        {{"--port", "2", "-q"}, 13, "/nonexistent/\\x1b[2J\\xc2\\x9b"},
    };
    const auto rigRadio = io.simulatedRadio;
    for (const auto& c : cases) {
        out.str("");
        err.str("");
        // The built-in simulator checks its fault rows; the rig's radio would take any.
        io.simulatedRadio = c.status == cli::kExitUsage ? nullptr : rigRadio;
        EXPECT_EQ(run(c.args), c.status) << c.shown;
        const std::string printed = out.str() + err.str();
        EXPECT_EQ(platform::printable(printed, platform::LineBreaks::Kept), printed);
        EXPECT_NE(err.str().find(c.shown), std::string::npos) << err.str();
    }
}

// A trace of many units stops at its limit with a line that says so.
TEST_F(FlashRig, ATraceStopsAtItsLimitWithANote) {
    const auto trace = tempFile("t.log");
    EXPECT_EQ(run({"--simulate", "--count", "2", "--no-wait", "--trace", trace.string(), "--trace-max", "1"}),
              cli::kExitOk);
    std::ifstream in(trace, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_LE(text.size(), 1024u * 1024u + 200u);
    EXPECT_GT(text.size(), 1024u * 1024u - 2000u);
    const std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
    EXPECT_NE(last.find("NOTE the trace stops here: it has reached its limit of 1048576 bytes"), std::string::npos)
        << last;
    EXPECT_EQ(countOf(text, "NOTE the trace stops here"), 1);
}

TEST_F(FlashRig, ATraceIsAppendedBelowAnEarlierOne) {
    const auto trace = tempFile("t.log");
    EXPECT_EQ(run({"--simulate", "--trace", trace.string()}), cli::kExitOk);
    std::ifstream first(trace, std::ios::binary);
    const std::string once((std::istreambuf_iterator<char>(first)), std::istreambuf_iterator<char>());
    EXPECT_EQ(countOf(once, "NOTE a new trace begins"), 0);
    EXPECT_EQ(run({"--simulate", "--trace", trace.string()}), cli::kExitOk);
    std::ifstream second(trace, std::ios::binary);
    const std::string twice((std::istreambuf_iterator<char>(second)), std::istreambuf_iterator<char>());
    ASSERT_EQ(twice.compare(0, once.size(), once), 0);
    const std::string rest = twice.substr(once.size());
    EXPECT_EQ(rest.substr(0, rest.find('\n') + 1), "     0.000 NOTE a new trace begins; the lines above are an earlier run's\n");
    EXPECT_EQ(countOf(twice, "END unit 1 written"), 2);
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        files.push_back(it->path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string contentOf(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The station record: a written unit and a failed one, each a line of the
// report's schema with what wrote it; the failure (at the blocks) has a
// record of its exchange, named after it and said; the written unit none.
TEST_F(FlashRig, TheStationRecordHasALinePerUnitAndARecordOfTheFailedOne) {
    const auto station = tempFile("state") / "kt6143r";
    io.stationDirectory = station.string();
    io.simulatedRadio = [this](const std::string&) {
        return shell::makeSimulatedRadio(++radiosMade == 2 ? "silent@block:10" : "");
    };
    EXPECT_EQ(run({"--simulate", "--count", "2", "--no-wait"}), 18) << err.str();
    const auto lines = reportLines(station / "units.jsonl");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(has(lines[0], R"("unit":1,"result":"written")")) << lines[0];
    EXPECT_TRUE(has(lines[1], R"("unit":2,"result":"failed","error_code":8)")) << lines[1];
    for (const std::string& l : lines) {
        EXPECT_TRUE(has(l, R"("schema":1,"tool_version":")")) << l;
        EXPECT_TRUE(has(l, R"("image_sum":"0x977A")")) << l;
        EXPECT_TRUE(has(l, R"("program":"cli")")) << l;
    }
    const auto records = filesIn(station / "failures");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].filename().string(), "20261222-000000.000-COM1-RomData.txt");
    const std::string record = contentOf(records[0]);
    EXPECT_TRUE(has(record, lines[1] + "\n")) << record;
    EXPECT_TRUE(has(record, "OPEN sim")) << record;
    EXPECT_TRUE(has(record, "TX ")) << record;
    EXPECT_TRUE(has(record, "END unit 2 failed: error 8 RomData: timeout waiting for 0xFB in state 33")) << record;
    EXPECT_EQ(err.str(), "kt6143r-flash: unit 2 failed: RomData (exit status 18)\n"
                         "kt6143r-flash: A record of this failure is in " + records[0].string() +
                             "; attach it to a bug report\n");
}

// The place cannot be written: said once, the writes go on, the exit
// status is theirs.
TEST_F(FlashRig, AStationRecordThatCannotBeWrittenIsSaidOnceAndChangesNothingElse) {
    const auto blocker = tempFile("state");
    std::ofstream(blocker) << "a file where the folder should be";
    io.stationDirectory = (blocker / "kt6143r").string();
    EXPECT_EQ(run({"--simulate", "--count", "3", "--no-wait"}), cli::kExitOk) << err.str();
    EXPECT_EQ(radiosMade, 3);
    EXPECT_TRUE(has(finalLog, "Completed (No.3)."));
    const std::string said = err.str();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_TRUE(has(said, "kt6143r-flash: cannot make the folder '" + (blocker / "kt6143r").string() +
                              "' for the station record (the writes go on; --station-record off turns the record off)"))
        << said;
}

// What wrote the unit names the adapter as the port survey knows it, also
// for a unit whose port did not open (a cable that answers nothing).
TEST_F(FlashRig, TheStationRecordNamesTheAdapterBehindTheDevice) {
    const auto station = tempFile("state");
    io.stationDirectory = station.string();
    platform::SerialPortInfo cable{"/dev/ttyUSB7", {"/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0"}};
    cable.usbId = "0403:6001";
    cable.serial = "A50285BI";
    cable.manufacturer = "FTDI";
    cable.product = "FT232R USB UART";
    machine.devices.push_back(cable);
    EXPECT_NE(run({"--device", "/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0"}), cli::kExitOk);
    const auto lines = reportLines(station / "units.jsonl");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(has(lines[0], R"("adapter_usb_id":"0403:6001","adapter_serial":"A50285BI","adapter_product":"FTDI FT232R USB UART"})"))
        << lines[0];
}

// --count 0 writes until a stop; the unit the signal cancels has its line
// too, and every line is complete when the run returns.
TEST_F(FlashRig, CountZeroWritesUntilAStopWithEveryUnitsLineComplete) {
    const auto station = tempFile("state");
    io.stationDirectory = station.string();
    io.onTick = [](cli::RunView& v) {
        if (v.unit == 4 && v.engine.state() == 33 && v.engine.blocksAcked() >= 20 && v.stop->count == 0)
            cli::noteStop(*v.stop, SIGTERM);
    };
    EXPECT_EQ(run({"--simulate", "--count", "0", "--no-wait"}), 143) << err.str();
    EXPECT_EQ(radiosMade, 4);
    const auto lines = reportLines(station / "units.jsonl");
    ASSERT_EQ(lines.size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(has(lines[i], R"("result":"written")")) << lines[i];
    EXPECT_TRUE(has(lines[3], R"("unit":4,"result":"cancelled")")) << lines[3];
    EXPECT_TRUE(has(lines[3], R"("exit_status":143)")) << lines[3];
    EXPECT_TRUE(has(lines[3], R"("cause":"signal")")) << lines[3];
    EXPECT_TRUE(filesIn(station / "failures").empty());  // a cancel is no failure
}

}  // namespace
