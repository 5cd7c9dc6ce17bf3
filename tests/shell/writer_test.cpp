// The writer as every front end uses it: the port plan turned into an
// opener, and whole writes through it in virtual time, heard as named
// events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "platform/messageBox.h"
#include "platform/tick.h"
#include "platform/timer.h"
#include "seq/engine.h"
#include "shell/ports.h"
#include "shell/statusDisplay.h"
#include "shell/textLog.h"
#include "shell/writer.h"
#include "text/textStore.h"
#include "text/ovlLines.h"

namespace seq {
// Failure messages show the number, not the bytes.
void PrintTo(State s, std::ostream* os) { *os << "state " << number(s); }
void PrintTo(Error e, std::ostream* os) { *os << "error " << number(e) << " (" << errorName(number(e)) << ")"; }
}  // namespace seq

namespace {

class WriterRig : public ::testing::Test {
protected:
    WriterRig() {
        platform::installMessageBoxHandler([](const platform::MessageBoxRequest&) {});
        text.attach(OvlLines, OvlLineCount);
        std::filesystem::create_directories(dir);
    }
    ~WriterRig() override {
        writer.reset();
        platform::installMessageBoxHandler({});
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::filesystem::path file(const std::string& name) const { return dir / name; }
    std::string settingsWith(const std::string& ports) const {
        const auto path = file("kt6143r.INI");
        std::ofstream(path) << "[Global]\nComPort=1\n[Ports]\n" << ports;
        return path.string();
    }

    // A writer over `plan` on port `portNumber`, ticking every millisecond.
    void build(const shell::PortPlan& plan, std::int32_t connectAttempts = 1) {
        shell::PortProblem problem;
        shell::Writer::Setup setup;
        setup.connectAttempts = connectAttempts;
        setup.ports = shell::makePortOpener(plan, problem);
        ASSERT_TRUE(setup.ports) << problem.why;
        setup.portNumber = [this] { return port; };
        setup.timerHost = &loop;
        shell::Writer::Events events;
        events.onStateShown = [this](seq::State s) { shown.push_back(s); };
        events.onUnitWritten = [this](std::int32_t unit) { written.push_back(unit); };
        events.onError = [this](const shell::ErrorReport& e) { errors.push_back(e.code); };
        events.onNextTickChanged = [this] { ++nextTickChanges; };
        events.onConnectRetry = [this](std::int32_t attempt) { retries.push_back(attempt); };
        writer = std::make_unique<shell::Writer>(text, log, std::move(setup), std::move(events));
        tick.setOnTimer([this] { writer->tick(); });
        tick.set(true, 1);
    }
    bool ready() const {
        return writer->state() == seq::State::Ready && writer->lastState() == seq::State::Ready;
    }
    // One write from Ready to its outcome and back to Ready.
    bool writeOnce() {
        if (!loop.runUntil([this] { return ready(); }, 10000)) return false;
        writer->startClicked();
        loop.runUntil([this] { return writer->state() != seq::State::Ready; }, 1000);
        return loop.runUntil([this] { return ready(); }, 600000);
    }

    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("kt-writer-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    platform::ManualClock clock{1000};
    platform::ScopedClock scoped{clock};
    platform::RunLoop loop;
    text::TextStore text;
    TextLog log;
    std::int32_t port = 1;
    std::vector<seq::State> shown;
    std::vector<std::int32_t> written;
    std::vector<seq::Error> errors;
    int nextTickChanges = 0;
    std::vector<std::int32_t> retries;
    std::unique_ptr<shell::Writer> writer;
    platform::Timer tick{&loop};
};

TEST_F(WriterRig, NotesFollowTheStartUpText) {
    shell::Writer::Setup setup;
    const std::string note = "ComPort=0 in [Global] of x.INI is not a COM port number from 1 to 256; COM1 is used instead";
    setup.notes = {note};
    writer = std::make_unique<shell::Writer>(text, log, std::move(setup));
    // Above the open last line, which the progress text goes on to fill.
    const std::string start = startupText(text);
    EXPECT_EQ(log.text(), start.substr(0, start.size() - 2) + note + "\r\n\r\n");
    writer->note("second");
    EXPECT_EQ(log.text(), start.substr(0, start.size() - 2) + note + "\r\nsecond\r\n\r\n");
}

// A writer over an image below the start address, ticked through state 2.
void tickThroughABadImage() {
    platform::ManualClock clock{1000};
    platform::ScopedClock scoped{clock};
    platform::RunLoop loop;
    text::TextStore text;
    text.attach(OvlLines, OvlLineCount);
    TextLog log;
    std::vector<std::uint8_t> bytes(300, 0x12);
    unscramble(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    shell::Writer::Setup setup;
    setup.timerHost = &loop;
    setup.image = StoredImage{0x1000, 0x1000 + 299, bytes.data()};
    shell::Writer::Events events;
    events.onError = [](const shell::ErrorReport& e) {
        std::fprintf(stderr, "code=%d caption=%s text=%s owner=%d ends=%d\n", seq::number(e.code),
                     e.box.caption.c_str(), e.box.text.c_str(), static_cast<int>(e.box.owner), e.endsProgram ? 1 : 0);
    };
    shell::Writer writer(text, log, std::move(setup), std::move(events));
    for (int i = 0; i < 10; ++i) writer.tick();
    std::fprintf(stderr, "still running\n");
}

// A built-in image that fails its check is an error report like any other
// (a window boxes it, the command line says it), then the abort.
TEST(WriterDeathTest, ARejectedBuiltInImageIsReportedBeforeTheAbort) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(tickThroughABadImage(), ::testing::ExitedWithCode(3),
                "code=0 caption=RomCheck text=Inside RomImage Error owner=1 ends=1\nAbnormal program termination");
}

// What a settings file maps to "sim" is the simulated radio, for every
// front end alike (the window once failed to open it).
TEST_F(WriterRig, APortMappedToSimWritesIntoTheSimulatedRadio) {
    shell::PortPlan plan;
    plan.ports = readPortMap(settingsWith("COM9=sim\n"));
    build(plan);
    port = 9;
    ASSERT_TRUE(writeOnce());
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(written, (std::vector<std::int32_t>{1}));
    // Ready closes the link on its first step.
    EXPECT_TRUE(loop.runUntil([this] { return writer->restingInReady(); }, 10));
    EXPECT_NE(log.text().find("(No.1)"), std::string::npos);
    ASSERT_TRUE(writeOnce());  // the next radio is a new one
    EXPECT_EQ(written, (std::vector<std::int32_t>{1, 2}));
}

TEST_F(WriterRig, EventsNameTheStatesAndTheError) {
    shell::PortPlan plan;
    plan.simulate = true;
    plan.faults = "silent@block:10";
    build(plan);
    ASSERT_TRUE(writeOnce());
    EXPECT_EQ(errors, (std::vector<seq::Error>{seq::Error::RomData}));
    EXPECT_TRUE(written.empty());
    // Shown in order: the idle path to Ready, then the write up to its
    // block loop (a state left within its first step is never shown).
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(shown[0], seq::State::Reset);
    EXPECT_EQ(shown[2], seq::State::Ready);
    EXPECT_EQ(shown[3], seq::State::CommOpen);
    EXPECT_NE(std::find(shown.begin(), shown.end(), seq::State::RomW_Data), shown.end());
    EXPECT_EQ(std::find(shown.begin(), shown.end(), seq::State::Completed), shown.end());
}

// Resting in Ready the engine asks for nothing, so a front end sleeps until
// it is woken: each press outside a tick must say so, and ticks need not.
// Two attempts without an answer leave the log as a write without them
// and shows its states once: only the retry events tell them apart.
TEST_F(WriterRig, ConnectAttemptsAreHeardAsRetriesAndLeaveTheLogAsItWas) {
    shell::PortPlan plan;
    plan.simulate = true;
    plan.faults = "instant";
    build(plan);
    ASSERT_TRUE(writeOnce());
    const std::string plainLog = log.text();
    const std::vector<seq::State> plainShown = shown;
    ASSERT_TRUE(errors.empty());

    writer.reset();
    shown.clear();
    written.clear();
    log.setText("");
    plan.faults = "instant,unseated=2";
    build(plan, 3);
    ASSERT_TRUE(writeOnce());
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(written, (std::vector<std::int32_t>{1}));
    EXPECT_EQ(retries, (std::vector<std::int32_t>{2, 3}));
    EXPECT_EQ(log.text(), plainLog);
    EXPECT_EQ(shown, plainShown);

    // One attempt too few: the write fails at the loop check as before.
    writer.reset();
    retries.clear();
    plan.faults = "instant,unseated=3";
    build(plan, 3);
    ASSERT_TRUE(writeOnce());
    EXPECT_EQ(errors, (std::vector<seq::Error>{seq::Error::Boot}));
    EXPECT_EQ(retries, (std::vector<std::int32_t>{2, 3}));
    EXPECT_EQ(writer->engine().failure().state, seq::State::Boot_Check_Loop);
}

TEST_F(WriterRig, PressesOutsideATickWakeAFrontEndThatSleeps) {
    shell::PortPlan plan;
    plan.simulate = true;
    build(plan);
    ASSERT_TRUE(loop.runUntil([this] { return ready(); }, 10000));
    const platform::TickNeed idle = writer->tickNeed();
    EXPECT_FALSE(idle.again || idle.withinMs || idle.input);
    EXPECT_EQ(nextTickChanges, 0);

    writer->portChosen();
    EXPECT_EQ(nextTickChanges, 1);
    writer->startClicked();
    EXPECT_EQ(nextTickChanges, 2);
    ASSERT_TRUE(loop.runUntil([this] { return writer->state() == seq::State::RomW_Data; }, 10000));
    writer->cancelClicked();
    EXPECT_EQ(nextTickChanges, 3);
    ASSERT_TRUE(loop.runUntil([this] { return ready(); }, 10000));
    EXPECT_EQ(nextTickChanges, 3);
    EXPECT_TRUE(errors.empty());
}

// After an outcome a front end that decides what comes next (the command
// line) takes the engine back to Ready in steps of its own: nothing is shown
// on the way, and it rests with its port closed. release() lets no radio
// stay in boot mode, whatever the writer was doing.
TEST_F(WriterRig, TheWayBackToReadyShowsNothingAndReleaseClosesThePort) {
    shell::PortPlan plan;
    plan.simulate = true;
    plan.faults = "instant";
    build(plan);
    ASSERT_TRUE(loop.runUntil([this] { return ready(); }, 10000));
    EXPECT_TRUE(writer->restingInReady());
    writer->startClicked();
    ASSERT_TRUE(loop.runUntil([this] { return !written.empty(); }, 60000));
    tick.setEnabled(false);  // the front end steps from here
    const std::string atOutcome = log.text();
    const std::size_t shownAtOutcome = shown.size();
    int steps = 0;
    while (!writer->restingInReady() && steps < 8) {
        writer->stepTowardsReady();
        ++steps;
    }
    EXPECT_TRUE(writer->restingInReady());
    EXPECT_EQ(steps, 2);  // Completed to Ready, then Ready closes the port
    EXPECT_EQ(log.text(), atOutcome);
    EXPECT_EQ(shown.size(), shownAtOutcome);
    writer->stepTowardsReady();  // nothing once there
    EXPECT_EQ(writer->state(), seq::State::Ready);

    // In the middle of a write: lines off and port closed at once.
    tick.setEnabled(true);
    writer->tick();  // Ready shown for the next radio
    writer->startClicked();
    ASSERT_TRUE(loop.runUntil([this] { return writer->state() == seq::State::RomW_Data; }, 60000));
    tick.setEnabled(false);
    const std::string inWrite = log.text();
    writer->release();
    EXPECT_EQ(writer->state(), seq::State::Standby);  // as a cancel leaves it, but nothing written
    EXPECT_EQ(log.text(), inWrite);
    for (steps = 0; !writer->restingInReady() && steps < 8; ++steps) writer->stepTowardsReady();
    EXPECT_TRUE(writer->restingInReady());
    EXPECT_LE(steps, 2);
    EXPECT_TRUE(errors.empty());
}

TEST_F(WriterRig, APlanThatCannotBeFollowedMakesNoOpener) {
    struct Case {
        const char* name;
        std::string faults, trace;
        shell::PortProblem::Kind kind;
    };
    const Case cases[] = {
        {"fault rows", "silent@nowhere", "", shell::PortProblem::Kind::Faults},
        {"trace file", "", (dir / "no-such-dir" / "trace.log").string(), shell::PortProblem::Kind::TraceFile},
    };
    for (const Case& c : cases) {
        shell::PortPlan plan;
        plan.simulate = true;
        plan.faults = c.faults;
        plan.traceFile = c.trace;
        shell::PortProblem problem;
        EXPECT_FALSE(shell::makePortOpener(plan, problem)) << c.name;
        EXPECT_EQ(problem.kind, c.kind) << c.name;
        EXPECT_FALSE(problem.why.empty()) << c.name;
    }
}

// The trace file lives as long as the device that writes into it, even
// when the writer goes with the port still open.
TEST_F(WriterRig, TheTraceOutlivesTheWriterThatOpenedIt) {
    shell::PortPlan plan;
    plan.simulate = true;
    plan.traceFile = file("trace.log").string();
    build(plan);
    ASSERT_TRUE(loop.runUntil([this] { return ready(); }, 10000));
    writer->startClicked();
    ASSERT_TRUE(loop.runUntil([this] { return writer->state() >= seq::State::BitRate_00_Next; }, 20000));
    tick.setEnabled(false);
    writer.reset();
    std::ifstream in(plan.traceFile);
    std::stringstream all;
    all << in.rdbuf();
    const std::string trace = all.str();
    EXPECT_NE(trace.find(" OPEN sim"), std::string::npos) << trace;
    EXPECT_NE(trace.find(" TX "), std::string::npos);
    EXPECT_NE(trace.rfind(" CLOSE"), std::string::npos);
}

}  // namespace
