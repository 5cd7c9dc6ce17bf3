// The window controller, which both windows are views of, over a fake view
// in virtual time: start-up to Ready, a write, an error and its box, the
// error text that ends the program, cancel, the buttons and keys, the COM
// menu's check marks and tips, the port dialog's range check and device
// line, scripted runs, and what is written to the view (only what changed).
#include <gtest/gtest.h>

#include "../common/expectedLog.h"
#include "platform/paths.h"
#include "shell/ports.h"
#include "shell/stationRecord.h"
#include "shell/statusDisplay.h"
#include "formFixture.h"
#include "sim/faults.h"
#include "sim/radio.h"
#include "shell/writer.h"
#include "ui/tickLoop.h"

using formtest::FormFixture;

namespace {

PortOpener radioOpener(sim::Radio& radio) {
    return [&radio](std::int32_t) { return PortTarget{radio.connect(), "sim"}; };
}

const std::string kComOpenBox =
    "Error \r\nCannot open COM port.\r\n\r\nCheck the following:\r\n\r\n- The COM port settings.";
const std::string kFrameStars = "***********************";

bool waitsForNothing(const platform::TickNeed& n) { return !n.again && !n.withinMs && !n.input; }

}  // namespace

TEST(FormText, TitleFollowsTheProgressAndCheckMarkFollowsThePort) {
    const struct {
        std::int32_t progress;
        const char* title;
    } titles[] = {{0, "KT-6143R"}, {1, "  0% - KT-6143R"}, {2, "  0% - KT-6143R"}, {128, " 50% - KT-6143R"},
                  {255, "100% - KT-6143R"}, {-3, "KT-6143R"}, {300, "100% - KT-6143R"}};
    for (const auto& c : titles) EXPECT_EQ(ui::titleFor("KT-6143R", c.progress), c.title) << c.progress;

    const struct {
        std::int32_t port;
        int item;
    } checks[] = {{1, 4}, {2, 5}, {4, 7}, {5, 8}, {6, 8}, {256, 8}, {0, -1}, {-5, -1}};
    for (const auto& c : checks) EXPECT_EQ(ui::checkedPortItem(c.port), c.item) << c.port;
}

TEST(FormText, EveryNumberOfTheWindowIsReadBeforeAnythingIsBuilt) {
    text::TextStore builtIn;
    builtIn.attach(OvlLines, OvlLineCount);
    std::string why;
    const auto n = ui::readFormNumbers(builtIn, why);
    ASSERT_TRUE(n) << why;
    EXPECT_EQ(n->width, 560);
    EXPECT_EQ(n->height, 400);
    EXPECT_EQ(n->fontSize, 10);
    EXPECT_EQ(n->faceName, "Arial");

    const struct {
        const char* prefix;
        const char* line;
        const char* error;
    } bad[] = {{"560", "56O", "'56O' is not a valid integer value"},
               {"400", "4OO", "'4OO' is not a valid integer value"}};
    for (const auto& b : bad) {
        const std::vector<const char*> lines = FormFixture::textWith(b.prefix, b.line);
        text::TextStore text;
        text.attach(lines.data(), static_cast<std::int32_t>(lines.size()));
        std::string error;
        EXPECT_FALSE(ui::readFormNumbers(text, error));
        EXPECT_EQ(error, b.error);
    }
}

TEST(Form, StartsUpToReadyAndThenWritesNothingWhileIdle) {
    FormFixture f;
    EXPECT_EQ(f.log.text(), expected::startup(f.text()));
    ASSERT_TRUE(f.toReady());
    EXPECT_EQ(f.log.text(), expected::startup(f.text()) + expected::sumLine(f.form->engine()) + "\r\n" +
                                expected::readyBlock(1));
    EXPECT_EQ(f.view.title, "KT-6143R");
    EXPECT_EQ(f.view.bar, 0);
    EXPECT_TRUE(f.view.startEnabled);
    EXPECT_FALSE(f.view.cancelEnabled);
    EXPECT_EQ(f.view.checkedItem(), 4);
    EXPECT_TRUE(f.view.boxes.empty());
    EXPECT_EQ(f.view.quits, 0);

    // Idle in Ready: ticks write nothing to the controls, and the next tick
    // waits for nothing but a wake.
    const int writes = f.view.writes;
    for (int i = 0; i < 50; ++i) f.tick();
    EXPECT_EQ(f.view.writes, writes);
    EXPECT_TRUE(waitsForNothing(f.form->tickNeed()));
}

TEST(Form, AWholeWriteMovesBarTitleAndButtonsAndEndsInReady) {
    sim::Radio radio;
    FormFixture f(radioOpener(radio));
    ASSERT_TRUE(f.toReady());
    const std::string before = f.log.text();
    const int wakes = f.view.wakes;
    f.form->startClicked();
    EXPECT_GT(f.view.wakes.load(), wakes);  // OK wakes the sleeping tick thread
    EXPECT_EQ(f.form->engine().state(), 8);

    std::string halfTitle;
    bool okOffCancelOn = false;
    int barWrites = 0;
    std::int32_t lastBar = 0;
    ASSERT_TRUE(f.tickUntil([&] {
        if (f.view.bar != lastBar) {
            ++barWrites;
            lastBar = f.view.bar;
        }
        if (f.view.bar >= 128 && halfTitle.empty()) {
            halfTitle = f.view.title;
            okOffCancelOn = !f.view.startEnabled && f.view.cancelEnabled;
        }
        return f.form->engine().unitCount() == 1 && f.form->lastState() == 7;
    }));
    EXPECT_EQ(halfTitle.substr(3), "% - KT-6143R");
    EXPECT_TRUE(okOffCancelOn);
    EXPECT_LE(barWrites, 256);  // once per value at most, not once per tick
    EXPECT_EQ(f.log.text(), before +
                                "COM Open.....[OK]\r\nConnecting.....[OK]\r\nPre Processing.....[OK]\r\n"
                                "Writing ROM Data.....[OK]\r\nDisconnecting.....[OK]\r\n\r\nCompleted (No.1).\r\n\r\n" +
                                expected::readyBlock(2));
    // Ready's own step zeroes the progress.
    EXPECT_EQ(f.view.bar, 255);
    f.tick();
    EXPECT_EQ(f.view.bar, 0);
    EXPECT_EQ(f.view.title, "KT-6143R");
    EXPECT_TRUE(f.view.startEnabled);
    EXPECT_FALSE(f.view.cancelEnabled);
    EXPECT_TRUE(f.view.boxes.empty());
    ASSERT_FALSE(radio.units().empty());
    EXPECT_TRUE(radio.units()[0].completed);
}

TEST(Form, AnErrorIsBoxedOnceThenFramedAndATickInsideTheBoxDoesNothing) {
    FormFixture f;  // no port opens
    ASSERT_TRUE(f.toReady());
    const std::string before = f.log.text();
    std::int32_t stateInBox = -1, stateAfterNested = -2;
    std::string logInBox, logAfterNested;
    f.view.whileOpen = [&](const platform::MessageBoxRequest&) {
        stateInBox = f.form->engine().state();
        logInBox = f.log.text();
        f.form->tick();  // a hand-over served by the box's loop
        stateAfterNested = f.form->engine().state();
        logAfterNested = f.log.text();
    };
    f.form->startClicked();
    ASSERT_TRUE(f.tickUntil([&] { return !f.view.boxes.empty(); }, 100));
    ASSERT_EQ(f.view.boxes.size(), 1u);
    EXPECT_EQ(f.view.boxes[0].text, kComOpenBox);
    EXPECT_EQ(f.view.boxes[0].caption, "KT-6143R");
    EXPECT_EQ(f.view.boxes[0].owner, platform::MessageOwner::Application);
    EXPECT_EQ(stateAfterNested, stateInBox);
    EXPECT_EQ(logAfterNested, logInBox);
    EXPECT_EQ(logInBox.find(kFrameStars), std::string::npos);  // framed once the box is closed
    EXPECT_TRUE(f.recorder.boxes.empty());  // asked of the view, not around it

    const std::string framed =
        before + "COM Open.....\r\n\r\n" + kFrameStars + "\r\n" + kComOpenBox + "\r\n" + kFrameStars + "\r\n\r\n";
    EXPECT_EQ(f.log.text().substr(0, framed.size()), framed);
    ASSERT_EQ(f.notes.size(), 1u);  // the paragraph below the frame went to the note too
    EXPECT_EQ(f.notes[0].front().rfind("COM 1 = ", 0), 0u) << f.notes[0].front();
    std::string paragraph;
    for (const std::string& l : f.notes[0]) paragraph += l + "\r\n";
    EXPECT_EQ(f.log.text().substr(framed.size(), paragraph.size() + 2), paragraph + "\r\n");
    ASSERT_TRUE(f.toReady());
    EXPECT_EQ(f.view.boxes.size(), 1u);
    EXPECT_EQ(f.view.quits, 0);
    EXPECT_TRUE(f.view.startEnabled);
}

TEST(Form, AnErrorTextWithFEndsTheProgramOnlyOnceItsBoxIsClosed) {
    FormFixture f({}, FormFixture::textWith("ComOpen ", "ComOpen          @$@Cannot open COM port.@%F"));
    ASSERT_TRUE(f.toReady());
    int quitsWhileOpen = -1;
    f.view.whileOpen = [&](const platform::MessageBoxRequest&) { quitsWhileOpen = f.view.quits; };
    int afterTicks = 0;
    f.form->setAfterTick([&] { ++afterTicks; });
    f.form->startClicked();
    ASSERT_TRUE(f.tickUntil([&] { return f.view.quits > 0; }, 100));
    EXPECT_EQ(quitsWhileOpen, 0);
    ASSERT_EQ(f.view.boxes.size(), 1u);
    EXPECT_EQ(f.view.boxes[0].text, "Error \r\nCannot open COM port.");
    EXPECT_TRUE(f.form->closing());
    EXPECT_TRUE(waitsForNothing(f.form->tickNeed()));

    // From now on a tick does nothing at all.
    const std::int32_t state = f.form->engine().state();
    const std::string log = f.log.text();
    const int writes = f.view.writes, ticksRun = afterTicks;
    for (int i = 0; i < 5; ++i) f.tick();
    EXPECT_EQ(f.form->engine().state(), state);
    EXPECT_EQ(f.log.text(), log);
    EXPECT_EQ(f.view.writes, writes);
    EXPECT_EQ(afterTicks, ticksRun);
    f.form->exitClicked();
    EXPECT_EQ(f.view.quits, 1);
}

TEST(Form, CancelDuringAWriteNotesItAndReturnsToReady) {
    sim::Radio radio;
    FormFixture f(radioOpener(radio));
    ASSERT_TRUE(f.toReady());
    f.form->startClicked();
    ASSERT_TRUE(f.tickUntil([&] { return f.form->engine().state() == 33 && f.form->engine().progress() > 10; }));
    const std::string before = f.log.text();
    f.form->cancelClicked();
    EXPECT_EQ(f.log.text(), before + "\r\n\r\n* Cancel *\r\n\r\n");
    ASSERT_TRUE(f.toReady());
    EXPECT_EQ(f.log.text(), before + "\r\n\r\n* Cancel *\r\n\r\n" + expected::readyBlock(1));
    EXPECT_EQ(f.view.bar, 0);
    EXPECT_EQ(f.view.title, "KT-6143R");
    EXPECT_TRUE(f.view.boxes.empty());
    EXPECT_FALSE(radio.units().at(0).completed);
}

// Enter is OK and Esc is Cancel while the button is enabled as shown; an
// operator pressing Enter for the next radio never ends the program.
TEST(Form, EnterAndEscActOnlyWhereTheirButtonsMay) {
    sim::RadioOptions options;
    std::string why;
    ASSERT_TRUE(sim::parseFaults("silent@block:3", options.faults, why)) << why;
    sim::Radio radio(options);
    FormFixture f(radioOpener(radio));
    // Standby lasts one step: OK there is ignored, though enabled at first.
    ASSERT_TRUE(f.tickUntil([&] { return f.form->engine().state() == 3; }));
    f.form->enterPressed();
    EXPECT_EQ(f.form->engine().state(), 3);
    ASSERT_TRUE(f.toReady());

    const std::string ready = f.log.text();
    f.form->escapePressed();  // nothing to cancel
    EXPECT_EQ(f.log.text(), ready);
    f.form->enterPressed();
    EXPECT_EQ(f.form->engine().state(), 8);
    f.tick();
    EXPECT_FALSE(f.view.startEnabled);
    f.form->enterPressed();  // OK disabled: nothing, and certainly no end
    EXPECT_TRUE(f.form->engine().canCancel());
    f.form->escapePressed();
    EXPECT_EQ(f.form->engine().state(), 3);
    ASSERT_TRUE(f.toReady());

    // A failed write (the radio falls silent at block 3): Enter starts the next.
    f.form->enterPressed();
    ASSERT_TRUE(f.tickUntil([&] { return !f.view.boxes.empty(); }));
    ASSERT_TRUE(f.toReady());
    f.form->enterPressed();
    EXPECT_EQ(f.form->engine().state(), 8);
    EXPECT_EQ(f.view.quits, 0);
}

// A stop request while a tick's error box is open (a radio that stopped
// answering): the toolkit's poke has the box closed at once, no other box
// opens, and the window ends with the port released. A second request, box
// or no box, ends it at once: the write given up (lines off, port closed),
// the trace's END line, no wait for Ready.
TEST(Form, AStopRequestClosesAnOpenBoxAndASecondEndsTheWindowAtOnce) {
    struct Case {
        const char* name;
        int requests;
        bool inBox;  // else in the block loop
    };
    for (const Case& c : {Case{"one, box open", 1, true}, Case{"two, box open", 2, true},
                          Case{"two, writing", 2, false}}) {
        SCOPED_TRACE(c.name);
        ui::clearStopRequest();
        sim::RadioOptions options;
        std::string why;
        ASSERT_TRUE(sim::parseFaults(c.inBox ? "silent@block:3" : "", options.faults, why)) << why;
        sim::Radio radio(options);
        std::vector<std::string> trace;
        FormFixture f(radioOpener(radio), {}, false, [&](ui::FormSetup& s) {
            s.stopRequested = ui::stopRequestNoted;
            s.stopRequestCount = ui::stopRequestCount;
            s.traceNote = [&](const std::string& l) { trace.push_back(l); };
        });
        // As a signal handler and then the toolkit's poke on its thread.
        auto stop = [&] {
            for (int i = 0; i < c.requests; ++i) ui::noteStopRequest(15);
            ui::serveStopRequest();
        };
        int quitsInBox = -1;
        f.view.whileOpen = [&](const platform::MessageBoxRequest&) {
            stop();
            quitsInBox = f.view.quits;
        };
        ASSERT_TRUE(f.toReady());
        f.form->startClicked();
        if (c.inBox) {
            ASSERT_TRUE(f.tickUntil([&] { return !f.view.boxes.empty(); }));
            EXPECT_EQ(f.view.boxesClosed, 1);
            EXPECT_EQ(quitsInBox, c.requests >= 2 ? 1 : 0);
        } else {
            ASSERT_TRUE(f.tickUntil([&] { return f.form->engine().state() == 33 && f.form->engine().progress() > 10; }));
            stop();
            EXPECT_EQ(f.view.quits, 1) << "no tick needed";
            EXPECT_EQ(trace, std::vector<std::string>{"END unit 1 cancelled: signal in state 33 (RomW_Data)"});
        }
        ASSERT_TRUE(f.tickUntil([&] { return f.view.quits > 0; }, 20000));
        EXPECT_EQ(f.view.boxes.size(), c.inBox ? 1u : 0u);
        EXPECT_TRUE(radio.units().at(0).ended) << "lines off and port closed";
        EXPECT_FALSE(radio.units().at(0).completed);
    }
    ui::clearStopRequest();
}

// Every unit's trace ends with its END line, worded as the command-line
// writer's, once the port has closed: written, failed and cancelled alike.
TEST(Form, EveryUnitEndsItsTraceWithItsEndLineOnceThePortHasClosed) {
    const struct {
        const char* faults;
        bool cancelAtBlock10;
        const char* end;
    } cases[] = {
        {"", false, "END unit 1 written"},
        {"silent@block:3", false,
         "END unit 1 failed: error 8 RomData: timeout waiting for 0xFB in state 33 (RomW_Data), block 0x010100"},
        {"", true, "END unit 1 cancelled: operator in state 33 (RomW_Data)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        sim::RadioOptions options;
        std::string why;
        ASSERT_TRUE(sim::parseFaults(c.faults, options.faults, why)) << why;
        sim::Radio radio(options);
        std::vector<std::string> trace;
        bool closedFirst = false;
        FormFixture f(radioOpener(radio), {}, false, [&](ui::FormSetup& s) {
            s.traceNote = [&](const std::string& l) {
                trace.push_back(l);
                closedFirst = !radio.units().empty() && radio.units().back().ended;
            };
        });
        ASSERT_TRUE(f.toReady());
        f.form->startClicked();
        if (c.cancelAtBlock10) {
            ASSERT_TRUE(f.tickUntil([&] { return f.form->engine().state() == 33 && f.form->engine().blocksAcked() >= 10; }));
            f.form->cancelClicked();
        }
        ASSERT_TRUE(f.tickUntil([&] { return !trace.empty(); }, 200000));
        EXPECT_EQ(trace, std::vector<std::string>{c.end});
        EXPECT_TRUE(closedFirst) << "lines off and port closed before it";
        ASSERT_TRUE(f.toReady());
        EXPECT_EQ(trace.size(), 1u);  // once
    }
}

TEST(Form, ComItemsTakeThePortOnlyWhileIdleAndMarksAreWrittenAnewAfterEveryChoice) {
    sim::Radio radio;
    FormFixture f(radioOpener(radio));
    ASSERT_TRUE(f.toReady());
    f.form->portItemChosen(6);  // COM &3
    EXPECT_EQ(f.env().portNumber(), 3);
    EXPECT_EQ(f.view.checkedItem(), 6);
    f.tick();  // an idle engine is given the port on the next tick

    // A toolkit's checkable item toggles itself when clicked: every mark is
    // written again after a choice, whether the port changed or not.
    f.form->startClicked();
    ASSERT_TRUE(f.tickUntil([&] { return f.form->engine().state() >= 13; }));
    f.view.checked[4] = true;  // the click's own toggle
    const int wakes = f.view.wakes, checkWrites = f.view.checkWrites;
    f.form->portItemChosen(4);  // COM &1 during a write: nothing
    EXPECT_EQ(f.env().portNumber(), 3);
    EXPECT_EQ(f.view.checkedItem(), 6);
    EXPECT_EQ(f.view.checkWrites, checkWrites + 5);
    EXPECT_GT(f.view.wakes.load(), wakes);

    // "More..." runs the dialog in any state; a number chosen there during a
    // write serves the next one, and the mark moves at once.
    f.view.inDialog = [&] {
        EXPECT_EQ(f.form->portDialogText(), "3");
        EXPECT_TRUE(f.form->portDialogOk("12"));
    };
    f.view.checked[8] = false;
    f.form->portItemChosen(8);
    EXPECT_EQ(f.view.dialogRuns, 1);
    EXPECT_EQ(f.env().portNumber(), 12);
    EXPECT_EQ(f.view.checkedItem(), 8);
    EXPECT_EQ(f.form->engine().portNumber(), 3);  // the running write keeps its port
    f.form->cancelClicked();
    ASSERT_TRUE(f.toReady());
    EXPECT_EQ(f.form->engine().portNumber(), 12);

    // Ports set elsewhere move the mark on the next tick.
    const struct {
        int port;
        int item;
    } cases[] = {{4, 7}, {5, 8}, {256, 8}, {1, 4}};
    for (const auto& c : cases) {
        f.env().setPortNumber(c.port);
        f.tick();
        EXPECT_EQ(f.view.checkedItem(), c.item) << c.port;
    }
    // Items outside the COM menu are no port choice.
    f.form->portItemChosen(3);
    f.form->portItemChosen(9);
    EXPECT_EQ(f.env().portNumber(), 1);
    EXPECT_EQ(f.view.dialogRuns, 1);
}

TEST(Form, APortMappedToSimInTheSettingsFileWrites) {
    FormFixture f({}, {}, true);
    f.writeSettings("[Global]\nComPort=1\n[Ports]\nCOM9=sim\n");
    f.env().setPortNumber(9);
    ASSERT_TRUE(f.toReady());
    f.form->startClicked();
    ASSERT_TRUE(f.tickUntil([&] { return f.form->engine().unitCount() == 1 && f.form->lastState() == 7; }));
    EXPECT_TRUE(f.view.boxes.empty());
    EXPECT_EQ(f.form->engine().portNumber(), 9);
}

TEST(Form, ExitAndTheCloseBoxQuitOnceAndTicksStop) {
    FormFixture f;
    ASSERT_TRUE(f.toReady());
    f.form->exitClicked();
    f.form->requestQuit();  // the close box after Exit
    EXPECT_EQ(f.view.quits, 1);
    EXPECT_TRUE(f.form->closing());
    EXPECT_TRUE(waitsForNothing(f.form->tickNeed()));
    f.form->startClicked();
    f.tick();
    EXPECT_EQ(f.form->engine().state(), 8);  // pressed, but no tick steps it any more
}

TEST(Form, AScriptedRunPressesOkTakesItsPicturesOnceSettledAndQuits) {
    sim::Radio radio;
    FormFixture f(radioOpener(radio));
    const ui::ParseResult parsed = ui::parseOptions(
        {"kt6143r", "--auto-start", "--shot", "7:ready.png", "--shot-dialog", "p10:dialog.png", "--quit-when", "p20"});
    ASSERT_TRUE(parsed.error.empty()) << parsed.error;
    f.form->setScript(parsed.options);
    f.view.settled = false;
    ASSERT_TRUE(f.toReady());
    f.tick();
    EXPECT_TRUE(f.view.pictures.empty());  // not before the window has its final size
    EXPECT_EQ(f.form->engine().state(), 7);
    f.view.settled = true;
    f.view.picturesSave = false;
    f.tick();
    ASSERT_EQ(f.view.pictures.size(), 1u);
    EXPECT_EQ(f.view.pictures[0].file, "ready.png");
    EXPECT_EQ(f.form->engine().state(), 8);  // OK pressed once Ready showed
    f.view.picturesSave = true;
    ASSERT_TRUE(f.tickUntil([&] { return f.view.quits > 0; }));
    ASSERT_EQ(f.view.pictures.size(), 2u);
    EXPECT_TRUE(f.view.pictures[1].portDialog);
    EXPECT_GE(f.form->engine().progress(), 20);
    EXPECT_EQ(f.form->pictureFailures(), std::vector<std::string>{"ready.png"});
}

TEST(Form, AnUnusablePortSettingIsALogLineBelowTheStartUpText) {
    platform::ManualClock clock{1000};
    platform::ScopedClock scoped{clock};
    formtest::TempDir dir;
    std::ofstream(dir.file("kt6143r.INI"), std::ios::binary) << "[Global]\r\nComPort=12a\r\n";
    shell::Environment env("KT-6143R form note test", shell::Environment::Places{dir.file("kt6143r.INI"), dir.path()});
    text::TextStore text;
    text.attach(OvlLines, OvlLineCount);
    formtest::FakeView view;
    TextLog log;
    FakeSurvey machine;
    ui::FormSetup setup;
    setup.portOpener = [](std::int32_t) { return PortTarget{}; };
    setup.portSurvey = &machine.survey;
    ui::Form form(view, log, env, text, std::move(setup));
    EXPECT_EQ(env.portNumber(), 1);
    EXPECT_NE(env.portSettingProblem().find("ComPort=12a in [Global] of "), std::string::npos);
    const std::string start = startupText(text);
    EXPECT_EQ(log.text(), start.substr(0, start.size() - 2) + env.portSettingProblem() + "\r\n\r\n");
}

// SIGTERM, SIGHUP or SIGINT: a running write is cancelled as the Cancel
// button does (lines off, port closed), its trace gets the unit's END line,
// and back in Ready the window ends as Exit does; an idle window ends at
// the next tick.
TEST(Form, AStopRequestCancelsTheWriteThenEndsAsExitDoes) {
    sim::Radio radio;
    int stop = 0;
    std::vector<std::string> trace;
    FormFixture f(radioOpener(radio), {}, false, [&](ui::FormSetup& s) {
        s.stopRequested = [&] { return stop; };
        s.traceNote = [&](const std::string& l) { trace.push_back(l); };
    });
    ASSERT_TRUE(f.toReady());
    f.form->startClicked();
    ASSERT_TRUE(f.tickUntil([&] { return f.form->engine().state() == 33 && f.form->engine().progress() > 10; }));
    const std::string before = f.log.text();
    stop = 15;
    f.tick();
    EXPECT_EQ(f.log.text(), before + "\r\n\r\n* Cancel *\r\n\r\n");
    EXPECT_EQ(f.view.quits, 0);  // not before the port is closed
    ASSERT_TRUE(f.tickUntil([&] { return f.view.quits > 0; }, 10000));
    EXPECT_EQ(f.view.quits, 1);
    EXPECT_TRUE(f.form->closing());
    EXPECT_EQ(f.form->engine().state(), 7);  // Standby closed the port
    EXPECT_EQ(trace, std::vector<std::string>{"END unit 1 cancelled: signal in state 33 (RomW_Data)"});

    FormFixture idle({}, {}, false, [&](ui::FormSetup& s) { s.stopRequested = [&] { return stop; }; });
    stop = 0;
    ASSERT_TRUE(idle.toReady());
    stop = 1;
    idle.tick();
    EXPECT_EQ(idle.view.quits, 1);
}

namespace {

std::vector<std::string> linesOf(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// The paths of the files in `dir`, as the program names them.
std::vector<std::string> filesUnder(const std::string& dir) {
    std::vector<std::string> files;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        files.push_back(platform::joinPath(dir, it->path().filename().string()));
    std::sort(files.begin(), files.end());
    return files;
}

// The window's units: a new radio each open, the second falling silent at
// its tenth block.
PortOpener soundThenSilent(int& opens) {
    return [&opens](std::int32_t) {
        return PortTarget{shell::makeSimulatedRadio(opens++ == 0 ? "" : "silent@block:10"), "sim"};
    };
}

}  // namespace

// The station record from the one-port window: a line for a written unit
// and one for a failed one, a record of the failure (named in the log right
// after the error's frame) and none of the write; the log otherwise as it
// always was.
TEST(FormStation, AWrittenAndAFailedUnitHaveTheirLinesAndTheFailureItsRecord) {
    formtest::TempDir state;
    shell::StationRecord station(state.file("kt6143r"));
    int opens = 0;
    FormFixture f(soundThenSilent(opens), {}, false, [&](ui::FormSetup& s) {
        s.station = &station;
        s.provenance = {"1.0.0", "", "bench-4", "window"};
    });
    ASSERT_TRUE(f.toReady());
    f.form->startClicked();
    ASSERT_TRUE(f.tickUntil([&] { return f.form->engine().unitCount() == 1 && f.form->lastState() == 7; }));
    station.flush();
    EXPECT_TRUE(filesUnder(platform::joinPath(state.file("kt6143r"), "failures")).empty());
    const std::string afterWrite = f.log.text();
    f.form->startClicked();
    ASSERT_TRUE(f.tickUntil([&] { return !f.view.boxes.empty(); }));
    ASSERT_TRUE(f.toReady());
    station.flush();

    const auto lines = linesOf(state.file("kt6143r/units.jsonl"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(R"({"unit":1,"result":"written","error_code":0,"error_name":"None","exit_status":null,"port":1,"device":"sim")"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find(R"("blocks":784,)"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(R"({"unit":2,"result":"failed","error_code":8)"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(R"("blocks":9,)"), std::string::npos) << lines[1];
    for (const std::string& l : lines)
        EXPECT_NE(l.find(R"("schema":1,"tool_version":"1.0.0","image_sum":"0x977A","host":"bench-4","program":"window")"),
                  std::string::npos)
            << l;
    const auto records = filesUnder(platform::joinPath(state.file("kt6143r"), "failures"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("-COM1-RomData.txt"), std::string::npos) << records[0];
    const std::string frameEnd = kFrameStars + "\r\n";
    const std::string said = "A record of this failure is in " + records[0] + "; attach it to a bug report\r\n";
    const std::string log = f.log.text();
    ASSERT_NE(log.find(frameEnd + said), std::string::npos) << log;
    EXPECT_EQ(log.find("A record of this failure"), log.rfind("A record of this failure"));  // once
}

// A failed open: the record's line follows the paragraph that explains it,
// and the record holds that paragraph too.
TEST(FormStation, AFailedOpensRecordIsNamedAfterItsExplanation) {
    formtest::TempDir state;
    shell::StationRecord station(state.file("kt6143r"));
    FormFixture f({}, {}, false, [&](ui::FormSetup& s) { s.station = &station; });
    ASSERT_TRUE(f.toReady());
    f.form->startClicked();
    ASSERT_TRUE(f.tickUntil([&] { return !f.view.boxes.empty(); }, 100));
    ASSERT_TRUE(f.toReady());
    station.flush();
    const auto records = filesUnder(platform::joinPath(state.file("kt6143r"), "failures"));
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(f.notes.size(), 1u);
    std::string paragraph;
    for (const std::string& l : f.notes[0]) paragraph += l + "\r\n";
    const std::string log = f.log.text();
    EXPECT_NE(log.find(paragraph + "A record of this failure is in " + records[0]), std::string::npos) << log;
    std::ifstream in(records[0]);
    const std::string record((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(record.find("NOTE " + f.notes[0].front()), std::string::npos) << record;
    EXPECT_NE(record.find("END unit 1 failed: error 3 ComOpen"), std::string::npos) << record;
}

// A record that cannot be written is said once in the log; the writes go on.
TEST(FormStation, ARecordThatCannotBeWrittenIsSaidOnceAndTheWritesGoOn) {
    formtest::TempDir state;
    std::ofstream(state.file("kt6143r")) << "a file where the folder should be";
    shell::StationRecord station(state.file("kt6143r"));
    int opens = 0;
    FormFixture f([&opens](std::int32_t) { return PortTarget{shell::makeSimulatedRadio(""), "sim"}; }, {}, false,
                  [&](ui::FormSetup& s) { s.station = &station; });
    ASSERT_TRUE(f.toReady());
    for (int unit = 1; unit <= 2; ++unit) {
        f.form->startClicked();
        ASSERT_TRUE(f.tickUntil([&] { return f.form->engine().unitCount() == unit && f.form->lastState() == 7; }));
        station.flush();
        f.tick();
    }
    const std::string log = f.log.text();
    const std::string said = "cannot make the folder '" + state.file("kt6143r") + "' for the station record; the writes go on without it";
    ASSERT_NE(log.find(said), std::string::npos) << log;
    EXPECT_EQ(log.find(said), log.rfind(said));
    EXPECT_NE(log.find("Completed (No.2)."), std::string::npos);
    EXPECT_TRUE(f.view.boxes.empty());
    (void)opens;
}

// Late acknowledgements are said after the unit, with their cost and the
// usual causes where no latency timer is found, once a run.
TEST(FormStation, LateAcknowledgementsAreSaidOnceARunWithWhatTheyCost) {
    FormFixture f([](std::int32_t) { return PortTarget{shell::makeSimulatedRadio("program-delay=16"), "sim"}; });
    ASSERT_TRUE(f.toReady());
    for (int unit = 1; unit <= 2; ++unit) {
        f.form->startClicked();
        ASSERT_TRUE(f.tickUntil([&] { return f.form->engine().unitCount() == unit && f.form->lastState() == 7; }));
    }
    const std::string log = f.log.text();
    const std::string figure = "Acknowledgements came a median of 16.";
    const auto at = log.find(figure);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(at, log.rfind(figure)) << "said twice: " << log;
    EXPECT_GT(at, log.find("Completed (No.1)."));  // after the unit
    EXPECT_LT(at, log.find("Completed (No.2)."));
    EXPECT_NE(log.find("instead of 53 s.\r\nThe usual causes: a USB adapter's latency timer"), std::string::npos) << log;
}

// Hands-free in the one-port window: after a written unit the next starts
// by itself and, with no limit on the connect attempts, waits for a radio
// seated late; a Cancel ends it, and without the option nothing starts.
TEST(Form, HandsFreeTheNextUnitStartsByItselfAndWaitsForALateRadio) {
    int opens = 0;
    FormFixture f([&opens](std::int32_t) {
        return PortTarget{shell::makeSimulatedRadio(opens++ == 0 ? "" : "unseated=3"), "sim"};
    }, {}, false, [](ui::FormSetup& s) { s.connectAttempts = 0; });
    ASSERT_TRUE(f.toReady());
    const std::string startup = f.log.text();
    f.form->startClicked();
    ASSERT_TRUE(f.tickUntil([&] { return f.form->engine().unitCount() == 2 && f.form->lastState() == 7; }));
    EXPECT_GE(f.form->writer().connectAttempts(), 4);
    EXPECT_TRUE(f.view.boxes.empty());
    // The third is under way by itself; Cancel stops it and starts no other.
    ASSERT_TRUE(f.tickUntil([&] { return f.form->engine().state() >= seq::State::Start; }));
    f.form->cancelClicked();
    ASSERT_TRUE(f.toReady());
    const int opened = opens;
    for (int i = 0; i < 5000; ++i) f.tick();
    EXPECT_EQ(f.form->engine().unitCount(), 2);
    EXPECT_EQ(opens, opened);
    EXPECT_EQ(f.form->engine().state(), seq::State::Ready);
    EXPECT_EQ(f.log.text().substr(0, startup.size()), startup);  // the start-up text as always

    sim::Radio radio;
    FormFixture plain(radioOpener(radio));
    ASSERT_TRUE(plain.toReady());
    plain.form->startClicked();
    ASSERT_TRUE(plain.tickUntil([&] { return plain.form->engine().unitCount() == 1 && plain.form->lastState() == 7; }));
    for (int i = 0; i < 5000; ++i) plain.tick();
    EXPECT_EQ(plain.form->engine().unitCount(), 1);
    EXPECT_EQ(plain.form->engine().state(), seq::State::Ready);
}
