// The window program's start-up and exit over a fake toolkit: what ends
// before the toolkit starts, a second copy, the text's marker, a number of
// the text that does not convert, the port plan, pictures that could not be
// saved, and the settings written at the end of a run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "formFixture.h"
#include "platform/serialPorts.h"
#include "shell/portAdvice.h"
#include "platform/console.h"
#include "platform/printable.h"
#include "ui/startup.h"
#include "ui/tickLoop.h"
#include "ui/windowProgram.h"

namespace {

using formtest::TempDir;

class FakeToolkit final : public ui::WindowToolkit {
public:
    std::string unknownOption;  // what start() says it does not know
    bool takesTheRest = false;  // start() takes every argument left as its own
    std::vector<std::string> picturesLost;
    // What the window does while it runs (the operator's part).
    std::function<void(ui::WindowRun&)> whileRunning;
    int starts = 0, runs = 0, gangRuns = 0, finishes = 0;
    std::optional<ui::FormNumbers> numbers;

    std::string start(std::vector<std::string>& rest) override {
        ++starts;
        if (!unknownOption.empty()) return unknownOption;
        if (takesTheRest) rest.resize(1);
        return rest.size() > 1 ? rest[1] : std::string();
    }
    std::string fatalCaption(const std::string& program) override { return "caption of " + program; }
    std::vector<std::string> run(ui::WindowRun& r) override {
        ++runs;
        numbers = r.numbers;
        if (whileRunning) whileRunning(r);
        return picturesLost;
    }
    std::vector<std::string> runGang(ui::WindowRun& r) override {
        ++gangRuns;
        numbers = r.numbers;
        if (whileRunning) whileRunning(r);
        return picturesLost;
    }
    void finish() override { ++finishes; }
    const platform::PortSurvey* survey = nullptr;
    const platform::PortSurvey* portSurvey() override { return survey; }
    int boxesClosed = 0;
    void closeBoxes() override { ++boxesClosed; }
};

// Reads in binary so line ends stay as written. A file that cannot be opened gives an empty
// string, so a search in it fails instead of throwing.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct ProgramRig {
    static constexpr char kMarker[] = "KT-6143R program test";
    TempDir dir;
    std::string settings = dir.file("kt6143r.INI");
    std::optional<shell::Environment> env{std::in_place, kMarker, shell::Environment::Places{settings, dir.path()}};
    text::TextStore text;
    FakeToolkit toolkit;
    formtest::BoxRecorder recorder;

    explicit ProgramRig(const std::vector<const char*>& lines = {}) {
        static std::vector<const char*> builtIn(OvlLines, OvlLines + OvlLineCount);
        const std::vector<const char*>& l = lines.empty() ? builtIn : lines;
        // The rig keeps its own array of pointers, because the argument may be a temporary that is
        // gone once the constructor returns. Only the pointers are copied; the strings must
        // outlive the rig themselves.
        kept = l;
        text.attach(kept.data(), static_cast<std::int32_t>(kept.size()));
    }
    // Needs env to hold a value; a test that resets it must emplace a new one before running
    // again.
    ui::ProgramEnd run(std::vector<std::string> args) {
        args.insert(args.begin(), "kt6143r");
        return ui::runWindowProgram(toolkit, args, "kt6143r", "9.9", *env, text);
    }
    std::vector<const char*> kept;
};

}  // namespace

TEST(WindowProgram, ACommandLineThatIsNoRunEndsBeforeTheToolkitWithoutSaving) {
    const struct {
        std::vector<std::string> args;
        int status;
        const char* said;  // on standard output or error
    } cases[] = {{{"--help"}, 0, "--simulate"},
                 {{"--version"}, 0, "kt6143r 9.9"},
                 {{"--port", "300"}, 2, "Try 'kt6143r --help'."},
                 {{"--simulate=silent@nowhere"}, 2, "--simulate: "}};
    for (const auto& c : cases) {
        ProgramRig rig;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const ui::ProgramEnd end = rig.run(c.args);
        // Both streams are joined because the cases differ in where they speak. Both captures must
        // also be ended here, since googletest allows only one at a time per stream and the next
        // case starts new ones.
        const std::string said = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_EQ(end.status, c.status) << c.args[0];
        EXPECT_FALSE(end.cleanUp) << c.args[0];
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(rig.toolkit.starts, 0) << c.args[0];
        EXPECT_EQ(rig.toolkit.runs, 0);
    }
}

// What the window says on standard error shows the control bytes of the
// words it quotes, never sends them to the terminal.
TEST(WindowProgram, ControlBytesOfTheCommandLineArePrintedEscaped) {
    const struct {
        std::vector<std::string> args;
        std::string unknown;  // what the toolkit does not know
        std::string shown;
    } cases[] = {
        {{"--port", "1\x1b[2J"}, "", "'1\\x1b[2J'"},
        {{"--port", "1-3\x9b" "2J"}, "", "'1-3\\x9b2J'"},
        {{"--simulate=silent@block:\x1b]0;t\x07"}, "", "'silent@block:\\x1b]0;t\\x07'"},
        {{"--quit-when", "\xc2\x9b"}, "", "'\\xc2\\x9b'"},
        {{"-\x1b[2J"}, "-\x1b[2J", "'-\\x1b[2J'"},
    };
    for (const auto& c : cases) {
        ProgramRig rig;
        rig.toolkit.unknownOption = c.unknown;
        testing::internal::CaptureStderr();
        const ui::ProgramEnd end = rig.run(c.args);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(end.status, 2) << c.shown;
        EXPECT_EQ(platform::printable(err, platform::LineBreaks::Kept), err);
        EXPECT_NE(err.find(c.shown), std::string::npos) << err;
    }
}

TEST(WindowProgram, AnOptionTheToolkitDoesNotKnowEndsWithStatus2) {
    ProgramRig rig;
    testing::internal::CaptureStderr();
    const ui::ProgramEnd end = rig.run({"-no-such-thing"});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(end.status, 2);
    EXPECT_FALSE(end.cleanUp);
    EXPECT_NE(err.find("unknown option '-no-such-thing'"), std::string::npos) << err;
    EXPECT_EQ(rig.toolkit.runs, 0);
}

TEST(WindowProgram, ARunWritesTheChosenPortAtTheEnd) {
    ProgramRig rig;
    int portSeen = 0;
    rig.toolkit.whileRunning = [&](ui::WindowRun& r) {
        // Read before the change below, so it shows that --port 5 had reached the environment by
        // the time the window opened. The 7 set afterwards is what must be saved.
        portSeen = r.env.portNumber();
        r.env.setPortNumber(7);  // chosen in the window
    };
    const ui::ProgramEnd end = rig.run({"--port", "5"});
    EXPECT_EQ(end.status, 0);
    EXPECT_TRUE(end.cleanUp);
    EXPECT_EQ(portSeen, 5);
    ASSERT_TRUE(rig.toolkit.numbers);
    EXPECT_EQ(rig.toolkit.numbers->width, 560);
    EXPECT_NE(fileText(rig.settings).find("ComPort=7"), std::string::npos) << fileText(rig.settings);
    EXPECT_EQ(rig.toolkit.finishes, 1);
    EXPECT_TRUE(rig.recorder.boxes.empty());
}

TEST(WindowProgram, ASecondCopyEndsSilentlyAndLeavesTheSettingsAlone) {
    ProgramRig first;
    shell::Environment second(ProgramRig::kMarker, shell::Environment::Places{first.settings, first.dir.path()});
    ASSERT_FALSE(second.isFirstInstance());
    FakeToolkit toolkit;
    testing::internal::CaptureStderr();
    ui::ProgramEnd end = ui::runWindowProgram(toolkit, {"kt6143r", "--port", "9"}, "kt6143r", "9.9", second, first.text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(toolkit.starts, 0);  // nothing left for the toolkit to judge

    // A wrong command line is said so even then, once the toolkit has seen it.
    testing::internal::CaptureStderr();
    end = ui::runWindowProgram(toolkit, {"kt6143r", "-bogus"}, "kt6143r", "9.9", second, first.text);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("-bogus"), std::string::npos);
    EXPECT_EQ(end.status, 2);
    EXPECT_EQ(toolkit.runs, 0);

    // An option that is the toolkit's own: the toolkit starts, judges it
    // and ends again, and still no window.
    toolkit.takesTheRest = true;
    testing::internal::CaptureStderr();
    end = ui::runWindowProgram(toolkit, {"kt6143r", "-toolkit-option"}, "kt6143r", "9.9", second, first.text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(toolkit.starts, 2);
    EXPECT_EQ(toolkit.finishes, 1);
    EXPECT_EQ(toolkit.runs, 0);
    EXPECT_TRUE(first.recorder.boxes.empty());
    EXPECT_FALSE(std::filesystem::exists(first.settings));
}

TEST(WindowProgram, ATextWithoutItsMarkerOrWithABadNumberShowsItsBoxAndNoWindow) {
    const struct {
        const char* prefix;
        // The second line ends in the letter O, not a zero, so it is no longer a decimal number.
        const char* line;
        const char* box;
        const char* caption;
    } cases[] = {{"OVL", "OVX", ui::kFatalOvlText, "caption of kt6143r"},
                 {"560", "56O", "'56O' is not a valid integer value", "kt6143r"}};
    for (const auto& c : cases) {
        ProgramRig rig(formtest::FormFixture::textWith(c.prefix, c.line));
        const ui::ProgramEnd end = rig.run({});
        // A box shown at start-up still ends with status 0; the box is the only sign of trouble.
        EXPECT_EQ(end.status, 0);
        EXPECT_EQ(rig.toolkit.runs, 0) << c.prefix;
        // Asserted, not expected, because the lines below index the first box.
        ASSERT_EQ(rig.recorder.boxes.size(), 1u) << c.prefix;
        EXPECT_EQ(rig.recorder.boxes[0].text, c.box);
        EXPECT_EQ(rig.recorder.boxes[0].caption, c.caption);
        EXPECT_EQ(rig.recorder.boxes[0].icon, platform::MessageIcon::Error);
        EXPECT_TRUE(std::filesystem::exists(rig.settings));  // the run still ends as a run
    }
}

TEST(WindowProgram, PicturesThatCouldNotBeSavedEndWithStatus1) {
    ProgramRig rig;
    rig.toolkit.picturesLost = {"a.png"};
    testing::internal::CaptureStderr();
    const ui::ProgramEnd end = rig.run({"--shot", "7:a.png"});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(end.status, 1);
    EXPECT_NE(err.find("kt6143r: cannot save a.png"), std::string::npos) << err;
}

TEST(WindowProgram, ATraceFileThatCannotBeOpenedEndsWithStatus2BeforeTheWindow) {
    ProgramRig rig;
    testing::internal::CaptureStderr();
    // The parent directories do not exist, so opening fails at once. That gives status 2, while a
    // trace that opens and fails later gives 1.
    const ui::ProgramEnd end = rig.run({"--trace", rig.dir.file("no/such/dir/trace.txt")});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(end.status, 2);
    EXPECT_EQ(rig.toolkit.runs, 0);
    EXPECT_NE(err.find("kt6143r: "), std::string::npos);
}

TEST(WindowProgram, APortListOpensTheGangFormAndIsKeptBesideThePortOnlyThen) {
    ProgramRig rig;
    std::vector<std::int32_t> ports;
    rig.toolkit.whileRunning = [&](ui::WindowRun& r) { ports = r.options.ports; };
    EXPECT_EQ(rig.run({"--port", "1-3,7"}).status, 0);
    EXPECT_EQ(rig.toolkit.gangRuns, 1);
    EXPECT_EQ(rig.toolkit.runs, 0);
    EXPECT_EQ(ports, (std::vector<std::int32_t>{1, 2, 3, 7}));
    const std::string saved = fileText(rig.settings);
    EXPECT_NE(saved.find("GangPorts=1-3,7"), std::string::npos) << saved;
    EXPECT_NE(saved.find("ComPort=1"), std::string::npos) << saved;  // the single port keeps its meaning

    // A one-port start later is the seed's window and leaves the list alone.
    rig.env.reset();
    rig.env.emplace(ProgramRig::kMarker, shell::Environment::Places{rig.settings, rig.dir.path()});
    EXPECT_EQ(rig.run({"--port", "4"}).status, 0);
    EXPECT_EQ(rig.toolkit.runs, 1);
    const std::string after = fileText(rig.settings);
    EXPECT_NE(after.find("GangPorts=1-3,7"), std::string::npos) << after;
    EXPECT_NE(after.find("ComPort=4"), std::string::npos) << after;

    // Lists that name no gang.
    for (const char* bad : {"1-40", "3,3", "4-2", "1,,2"}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(rig.run({"--port", bad}).status, 2) << bad;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("--port"), std::string::npos) << bad;
    }
}

TEST(WindowProgram, ATraceThatCannotBeWrittenIsSaidOnStandardErrorAndInTheLogAndEndsWithStatus1) {
#if defined(_WIN32)
    GTEST_SKIP() << "a full device is a POSIX one";
#endif
    ProgramRig rig;
    std::string logText;
    rig.toolkit.whileRunning = [&](ui::WindowRun& r) {
        platform::ManualClock clock{1000};
        // Put in place before the form is made and destroyed after it, so the form lives wholly on
        // the test's clock.
        platform::ScopedClock scoped{clock};
        formtest::FakeView view;
        TextLog log;
        // The form takes the setup over, so r.setup must not be used after this.
        ui::Form form(view, log, r.env, r.text, std::move(r.setup));
        bool started = false;
        // Ends as soon as the message is logged. The 20000 rounds are only a bound, so that a
        // missing message fails the checks below and does not hang the test.
        for (int i = 0; i < 20000 && log.text().find("cannot write") == std::string::npos; ++i) {
            // The engine can be in Ready before the form has shown it, so both are checked before
            // the click. The flag keeps a later Ready from starting a second run.
            if (!started && form.engine().state() == seq::State::Ready && form.lastState() == 7) {
                form.startClicked();
                started = true;
            }
            form.tick();
            clock.advance(1);
            // Runs after the clock has moved, so that timers which fell due in this step fire
            // before the next tick.
            platform::mainLoop().runDue();
        }
        // The log dies with this function, so its text is copied out for the checks.
        logText = log.text();
    };
    testing::internal::CaptureStderr();
    // /dev/full opens normally and refuses each write for lack of space, so the failure appears
    // only while the window runs.
    const ui::ProgramEnd end = rig.run({"--simulate", "--trace", "/dev/full"});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(end.status, 1);
    const std::string said = "cannot write trace file '/dev/full': No space left on device";
    // Compared whole, so the message must appear exactly once with nothing else beside it.
    EXPECT_EQ(err, "kt6143r: " + said + "\n");
    EXPECT_NE(logText.find("\r\n" + said + "\r\nCOM Open....."), std::string::npos) << logText;
}

// A marker whose place another user spoiled cannot keep the window from
// starting: it starts, and says why it could not check.
TEST(WindowProgram, AMarkerThatCannotBeCheckedIsAWarningAndTheWindowStarts) {
#if defined(_WIN32)
    GTEST_SKIP() << "a mutex takes the directory into its name";
#endif
    TempDir dir;
    shell::Environment env{"KT-6143R program marker test", shell::Environment::Places{dir.file("kt6143r.INI"), dir.file("missing")}};
    text::TextStore text;
    text.attach(OvlLines, OvlLineCount);
    FakeToolkit toolkit;
    formtest::BoxRecorder recorder;
    testing::internal::CaptureStderr();
    const ui::ProgramEnd end = ui::runWindowProgram(toolkit, {"kt6143r"}, "kt6143r", "9.9", env, text);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(toolkit.runs, 1);
    EXPECT_EQ(err, "kt6143r: warning: " + env.markerProblem() + "\n");
    EXPECT_NE(env.markerProblem().find(dir.file("missing")), std::string::npos) << env.markerProblem();
}

// Settings that cannot be saved at the end: a box after a normal run, and
// a stop request while it is open closes it; after a stop request (a
// log-off, a kill) no box at all, the reason on standard error and in the
// trace, and the program ends.
TEST(WindowProgram, ASaveThatFailsAfterAStopIsSaidWithoutABoxAndAStopClosesTheBoxOfOne) {
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped" : "ended by Exit");
        ProgramRig rig;
        { std::ofstream(rig.settings, std::ios::binary) << "[Global]\nComPort=5\n"; }
        std::filesystem::permissions(rig.settings, std::filesystem::perms::owner_read);
        const std::string trace = rig.dir.file("trace.txt");
        rig.toolkit.whileRunning = [&](ui::WindowRun& r) {
            r.env.setPortNumber(9);
            if (stopped) ui::noteStopRequest(platform::kStopTerminate);
        };
        // The stop that comes while the box is open, and the toolkit's poke.
        rig.recorder.whileOpen = [&](const platform::MessageBoxRequest&) {
            ui::noteStopRequest(platform::kStopHangUp);
            ui::serveStopRequest();
        };
        testing::internal::CaptureStderr();
        const ui::ProgramEnd end = rig.run({"--simulate", "--trace", trace});
        const std::string err = testing::internal::GetCapturedStderr();
        ui::clearStopRequest();
        EXPECT_EQ(end.status, 0);
        const std::string why = "The settings were not saved: " + rig.settings + " is read-only.";
        EXPECT_NE(err.find("kt6143r: " + why + "\n"), std::string::npos) << err;
        EXPECT_EQ(rig.recorder.boxes.size(), stopped ? 0u : 1u);
        EXPECT_EQ(rig.toolkit.boxesClosed, stopped ? 0 : 1);
        EXPECT_EQ(fileText(trace).find("NOTE " + why) != std::string::npos, stopped) << fileText(trace);
        EXPECT_EQ(fileText(rig.settings), "[Global]\nComPort=5\n");
    }
}

namespace {

platform::SerialPortInfo benchCable(std::int32_t socket, const std::string& serial) {
    platform::SerialPortInfo d(platform::defaultPortPath(socket));
    d.usbId = "0403:6001";
    d.serial = serial;
    return d;
}

}  // namespace

// --port auto: the port leads to the one adapter present, and the settings
// keep that beside the port number (which stays a number); choosing a
// number in the window ends it.
TEST(WindowProgram, AutoIsKeptBesideThePortNumberUntilANumberIsChosen) {
    ProgramRig rig;
    FakeSurvey machine;
    machine.devices = {benchCable(3, "A1")};
    rig.toolkit.survey = &machine.survey;
    std::string opened;
    rig.toolkit.whileRunning = [&](ui::WindowRun& r) { opened = r.setup.portOpener(r.env.portNumber()).path; };
    EXPECT_EQ(rig.run({"--port", "auto"}).status, 0);
    EXPECT_EQ(opened, platform::defaultPortPath(3));
    std::string saved = fileText(rig.settings);
    EXPECT_NE(saved.find("ComPort=1"), std::string::npos) << saved;
    EXPECT_NE(saved.find("ComPortAuto=1"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("[Ports]"), std::string::npos) << saved;  // auto is no [Ports] entry

    // The next start reads it back: the same port leads to the cable, now in another socket.
    machine.devices = {benchCable(5, "A1")};
    rig.env.reset();
    rig.env.emplace(ProgramRig::kMarker, shell::Environment::Places{rig.settings, rig.dir.path()});
    EXPECT_TRUE(rig.env->autoPort());
    rig.toolkit.whileRunning = [&](ui::WindowRun& r) {
        opened = r.setup.portOpener(r.env.portNumber()).path;
        r.env.setPortNumber(2);  // chosen in the menu
    };
    EXPECT_EQ(rig.run({}).status, 0);
    EXPECT_EQ(opened, platform::defaultPortPath(5));
    saved = fileText(rig.settings);
    EXPECT_NE(saved.find("ComPort=2"), std::string::npos) << saved;
    EXPECT_NE(saved.find("ComPortAuto=0"), std::string::npos) << saved;
}

// --port all: the gang form over every adapter present, by identity; one
// adapter is the one-port window; none is said, with what is there.
TEST(WindowProgram, AllOpensTheGangFormOverEveryAdapterPresent) {
    ProgramRig rig;
    FakeSurvey machine;
    machine.devices = {benchCable(4, "C3"), benchCable(2, "A1"), benchCable(6, "B2")};
    rig.toolkit.survey = &machine.survey;
    std::vector<std::int32_t> ports;
    std::vector<std::string> rows;
    rig.toolkit.whileRunning = [&](ui::WindowRun& r) {
        ports = r.options.ports;
        for (std::int32_t n : ports) rows.push_back(shell::portDeviceLine(shell::lookUpPort(n, [&] {
            shell::PortPlan plan;
            plan.ports = r.env.portMap();
            return plan;
        }(), machine.survey)));
    };
    EXPECT_EQ(rig.run({"--port", "all"}).status, 0);
    EXPECT_EQ(rig.toolkit.gangRuns, 1);
    EXPECT_EQ(ports, (std::vector<std::int32_t>{2, 6, 4}));  // A1, B2, C3
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "usb::A1 = " + platform::defaultPortPath(2) + " (present)");
    EXPECT_EQ(rows[1], "usb::B2 = " + platform::defaultPortPath(6) + " (present)");
    const std::string saved = fileText(rig.settings);
    EXPECT_NE(saved.find("GangPorts=all"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("usb::"), std::string::npos) << saved;  // the mapping was this run's only

    machine.devices = {benchCable(4, "C3")};
    EXPECT_EQ(rig.run({"--port", "all"}).status, 0);
    EXPECT_EQ(rig.toolkit.runs, 1);

    machine.devices = {platform::SerialPortInfo(platform::defaultPortPath(9))};
    testing::internal::CaptureStderr();
    EXPECT_EQ(rig.run({"--port", "all", "--quit-when", "7"}).status, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kt6143r: --port all: no USB-serial adapter is present (present: " + platform::defaultPortPath(9) + ")\n");
    EXPECT_EQ(rig.toolkit.runs, 1);
}
