// The status display driven the way the window drives it: one tick a
// millisecond on a run loop, in virtual time, against the simulated radio.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/messageBox.h"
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

constexpr char kFrame[] = "***********************";

std::string sumLine(const seq::Engine& engine) {
    char s[16];
    std::snprintf(s, sizeof s, "Sum=$%04X", static_cast<unsigned>(engine.image().sum(0, 0x3FFFF)));
    return s;
}

std::string readyBlock(int unit) {
    return "=========================\r\nConnect Transceiver (No." + std::to_string(unit) +
           ").\r\nThen Push [OK] to Start Writing.\r\n\r\n";
}

// The built-in text with some lines replaced, for texts the tool does not ship.
struct EditedText {
    std::vector<const char*> lines;
    EditedText() : lines(OvlLines, OvlLines + OvlLineCount) {}
    void replace(const char* startsWith, const char* with) {
        for (const char*& l : lines)
            if (std::strncmp(l, startsWith, std::strlen(startsWith)) == 0) {
                l = with;
                return;
            }
        ADD_FAILURE() << "no line starts with " << startsWith;
    }
};

struct StatusRig : ::testing::Test {
    platform::ManualClock clock{5000};
    platform::ScopedClock scoped{clock};
    platform::RunLoop loop;
    std::unique_ptr<sim::Radio> radio;
    text::TextStore text;
    TextLog log;
    std::unique_ptr<seq::Engine> engine;
    std::unique_ptr<StatusDisplay> display;
    platform::Timer tick{&loop};
    std::int32_t port = 1;
    bool portPresent = true;

    std::vector<platform::MessageBoxRequest> boxes;  // those the errors' reports carry
    std::vector<std::pair<std::int32_t, std::string>> errors;  // code, text
    std::string logAtError;
    std::int32_t lastStateAtError = -1;
    int cancels = 0;
    std::vector<std::string> events;  // "error", "ends" in order
    int platformBoxes = 0;  // the display opens none itself

    StatusRig() {
        platform::installMessageBoxHandler([this](const platform::MessageBoxRequest&) { ++platformBoxes; });
    }
    ~StatusRig() override { platform::installMessageBoxHandler({}); }

    void build(const std::string& faults = "", const char* const* lines = OvlLines,
               std::int32_t count = OvlLineCount) {
        sim::RadioOptions options;
        std::string why;
        ASSERT_TRUE(sim::parseFaults(faults, options.faults, why)) << why;
        radio = std::make_unique<sim::Radio>(std::move(options));
        ASSERT_TRUE(text.attach(lines, count));
        engine = std::make_unique<seq::Engine>(builtInImage(), &loop);
        engine->link().setPortOpener([this](std::int32_t) {
            if (!portPresent) return PortTarget{nullptr, ""};
            return PortTarget{radio->connect(), "sim"};
        });
        log.setText(startupText(text));
        StatusDisplay::Events ev;
        ev.onError = [this](const shell::ErrorReport& e) {
            boxes.push_back(e.box);
            errors.emplace_back(seq::number(e.code), e.box.text);
            events.push_back(e.endsProgram ? "ends" : "error");
            logAtError = log.text();
            lastStateAtError = display->lastState();
        };
        ev.onCancelled = [this] { ++cancels; };
        display = std::make_unique<StatusDisplay>(*engine, text, log, [this] { return port; }, ev);
        tick.setOnTimer([this] { display->tick(); });
        tick.set(true, 1);
    }

    bool runUntil(const std::function<bool()>& done, std::uint32_t maxMs = 120000) {
        return loop.runUntil(done, maxMs);
    }
    bool toReady() {
        return runUntil([this] { return display->lastState() == 7; });
    }
    bool toReadyAgain() {
        return runUntil([this] { return engine->state() == 7 && display->lastState() == 7; });
    }
};

TEST_F(StatusRig, StartUpShowsTheTextThenTheSumThenTheReadyBlock) {
    build();
    loop.runDue();
    loop.runFor(1);  // the first tick renders although nothing changed: Reset adds nothing
    EXPECT_EQ(display->lastState(), 2);
    EXPECT_EQ(log.text(), startupText(text));
    ASSERT_TRUE(toReady());
    EXPECT_EQ(log.text(), startupText(text) + sumLine(*engine) + "\r\n" + readyBlock(1));
    EXPECT_EQ(startupText(text).substr(0, 18), "KT-6143R Rev.3.2\r\n");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(StatusRig, ACompleteWriteShowsEveryStepAndTheUnitNumber) {
    build();
    ASSERT_TRUE(toReady());
    const std::string before = log.text();
    display->startClicked();
    ASSERT_TRUE(runUntil([this] { return engine->unitCount() == 1 && display->lastState() == 7; }));
    loop.runFor(1);  // Ready closes the link on its own step
    EXPECT_EQ(log.text(), before +
                              "COM Open.....[OK]\r\nConnecting.....[OK]\r\nPre Processing.....[OK]\r\n"
                              "Writing ROM Data.....[OK]\r\nDisconnecting.....[OK]\r\n\r\nCompleted (No.1).\r\n\r\n" +
                              readyBlock(2));
    EXPECT_TRUE(errors.empty());
    // The radio holds the image and accepted its sum.
    ASSERT_GE(radio->units().size(), 1u);
    const sim::UnitReport unit = radio->units()[0];
    EXPECT_EQ(unit.blocks, static_cast<std::uint32_t>(engine->blocksToSend()));
    EXPECT_EQ(unit.hostSum, engine->image().sum(0, 0x3FFFF));
    EXPECT_EQ(unit.flashSum, engine->image().sum(0, 0x3FFFF));
    EXPECT_TRUE(unit.completed);
    EXPECT_TRUE(radio->violations().empty());
    EXPECT_FALSE(engine->link().isOpen());
    EXPECT_EQ(engine->progress(), 0);  // back to 0 in Ready
}

TEST_F(StatusRig, AnErrorIsBoxedThenFramedAndTheNextTickShowsReady) {
    build("silent@bitrate:2");
    ASSERT_TRUE(toReady());
    const std::string before = log.text();
    display->startClicked();
    ASSERT_TRUE(runUntil([this] { return !errors.empty(); }));
    const std::string expected =
        "Error in bitrate setting.\r\n\r\nCheck the following:\r\n\r\n- The COM port settings.\r\n"
        "- Cable connections.\r\n- Transceiver power is ON.\r\n- Fully charged battery is used.";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, expected);
    EXPECT_EQ(boxes[0].caption, "KT-6143R");
    EXPECT_EQ(boxes[0].icon, platform::MessageIcon::Error);
    EXPECT_EQ(boxes[0].owner, platform::MessageOwner::Application);
    EXPECT_EQ(errors[0].first, 5);
    EXPECT_EQ(errors[0].second, expected);
    EXPECT_EQ(events, (std::vector<std::string>{"error"}));
    EXPECT_EQ(platformBoxes, 0);
    // Reported with the log as it stood (a window's box is open then), and
    // framed after it in the same tick; the state it left shows next.
    const std::string beforeFrame = before + "COM Open.....[OK]\r\nConnecting.....\r\n";
    EXPECT_EQ(logAtError, beforeFrame);
    const std::string framed = beforeFrame + "\r\n" + kFrame + "\r\n" + expected + "\r\n" + kFrame + "\r\n\r\n";
    EXPECT_EQ(log.text(), framed);
    EXPECT_EQ(lastStateAtError, 22);  // the state that waited for 0xAA, not Standby
    EXPECT_EQ(engine->errorCode(), 0);  // cleared before the report
    ASSERT_TRUE(toReadyAgain());
    EXPECT_EQ(log.text(), framed + readyBlock(1));
    EXPECT_FALSE(engine->link().isOpen());
}

TEST_F(StatusRig, APortThatCannotOpenGivesTheComOpenText) {
    portPresent = false;
    build();
    ASSERT_TRUE(toReady());
    display->startClicked();
    ASSERT_TRUE(runUntil([this] { return !errors.empty(); }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Error \r\nCannot open COM port.\r\n\r\nCheck the following:\r\n\r\n- The COM port settings.");
    EXPECT_EQ(errors[0].first, 3);
}

TEST_F(StatusRig, CancelAddsTheNoteWithoutMovingTheCaret) {
    build();
    ASSERT_TRUE(toReady());
    display->startClicked();
    ASSERT_TRUE(runUntil([this] { return engine->state() == 33 && engine->blocksAcked() >= 10; }));
    const std::string before = log.text();
    const int caret = log.caretMoves();
    display->cancelClicked();
    EXPECT_EQ(log.text(), before + "\r\n\r\n* Cancel *\r\n\r\n");
    EXPECT_EQ(log.caretMoves(), caret);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(engine->state(), 3);
    EXPECT_FALSE(engine->link().isOpen());
    EXPECT_EQ(engine->link().config().rts, platform::LineControl::Off);
    EXPECT_EQ(engine->link().config().dtr, platform::LineControl::Off);
    ASSERT_TRUE(toReadyAgain());
    EXPECT_EQ(log.text(), before + "\r\n\r\n* Cancel *\r\n\r\n" + readyBlock(1));  // the unit was not counted
    EXPECT_GT(log.caretMoves(), caret);
    EXPECT_TRUE(errors.empty());
}

TEST_F(StatusRig, ButtonsActOnlyWhereTheyMayAct) {
    build();
    loop.runFor(1);
    ASSERT_TRUE(runUntil([this] { return engine->state() == 3; }));
    display->startClicked();  // Standby: ignored, the next step leads to Ready anyway
    EXPECT_EQ(engine->state(), 3);
    ASSERT_TRUE(toReady());
    const std::string text = log.text();
    display->cancelClicked();  // nothing to cancel: nothing written
    EXPECT_EQ(log.text(), text);
    EXPECT_EQ(cancels, 0);
    EXPECT_EQ(engine->state(), 7);
    display->startClicked();
    EXPECT_EQ(engine->state(), 8);
}

TEST_F(StatusRig, PortHandOverOnlyWhileIdle) {
    build();
    ASSERT_TRUE(toReady());
    port = 9;
    loop.runFor(2);
    EXPECT_EQ(engine->portNumber(), 9);
    display->startClicked();
    ASSERT_TRUE(runUntil([this] { return engine->state() >= 20; }));
    port = 4;  // chosen during the write: waits for the next one
    loop.runFor(50);
    EXPECT_EQ(engine->portNumber(), 9);
}

TEST_F(StatusRig, TrimmingKeepsAtMost120RowsTenAPass) {
    build();
    const struct {
        int rows, after;
    } cases[] = {{0, 0}, {120, 120}, {121, 111}, {130, 120}, {131, 111}, {300, 120}};
    for (const auto& c : cases) {
        std::string t;
        for (int i = 0; i < c.rows; ++i) t += "row " + std::to_string(i) + "\r\n";
        log.setText(t);
        display->trimLog();
        EXPECT_EQ(log.rowCount(), c.after) << c.rows;
        if (c.rows > 0) {
            EXPECT_EQ(log.lines().back(), "row " + std::to_string(c.rows - 1)) << c.rows;
        }
    }
    // Wrapped rows count as rows: 20 lines of 7 rows each lose two passes
    // of rows, the last six of them from the third line.
    TextLog narrow(10);
    StatusDisplay d(*engine, text, narrow, [] { return 1; });
    std::string t;
    for (int i = 0; i < 20; ++i) t += std::string(70, 'x') + "\r\n";
    narrow.setText(t);
    d.trimLog();
    EXPECT_EQ(narrow.rowCount(), 120);
    EXPECT_EQ(narrow.lines().front(), std::string(10, 'x'));
}

TEST_F(StatusRig, AnErrorLineWithFEndsTheProgramAfterItsBoxAndWritesNothing) {
    EditedText edited;
    edited.replace("ComOpen ", "ComOpen          @$@Cannot open COM port.@%F@$@Gone.");
    portPresent = false;
    build("", edited.lines.data(), static_cast<std::int32_t>(edited.lines.size()));
    ASSERT_TRUE(toReady());
    display->startClicked();
    const std::string before = log.text();
    ASSERT_TRUE(runUntil([this] { return !events.empty(); }, 1000));
    loop.runFor(1);  // the tick that met the error has ended
    EXPECT_EQ(events, (std::vector<std::string>{"ends"}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Error \r\nCannot open COM port.\r\nGone.");
    EXPECT_TRUE(display->exitRequested());
    EXPECT_EQ(log.text().substr(0, before.size()), before);
    EXPECT_EQ(log.text().find(kFrame), std::string::npos);
}

TEST_F(StatusRig, EmptyPiecesChangeNothing) {
    EditedText edited;
    edited.replace("Standby ", "Standby          @@%R@@");
    edited.replace("Ready ", "Ready            @@$@@A@@@B@");
    build("", edited.lines.data(), static_cast<std::int32_t>(edited.lines.size()));
    ASSERT_TRUE(toReady());
    EXPECT_EQ(log.text(), startupText(text) + sumLine(*engine) + "\r\nAB\r\n");
}

TEST(StartupText, StopsAtTheHashLineEvenWithBlanksAroundIt) {
    const char* const lines[] = {"#Seq_Message_00", "first", "  second\t", " \t#\r", "after", "#End_Of_Ovl"};
    text::TextStore t;
    ASSERT_TRUE(t.attach(lines, 6));
    EXPECT_EQ(startupText(t), "first\r\n  second\t\r\n\r\n");
    // DEL is a control character too.
    const char* const del[] = {"#Seq_Message_00", "first", "\x7f#\x7f", "after", "#End_Of_Ovl"};
    text::TextStore d;
    ASSERT_TRUE(d.attach(del, 5));
    EXPECT_EQ(startupText(d), "first\r\n\r\n");
}

TEST(StartupText, ATextWithoutItsHashLineEnds) {
    const char* const lines[] = {"#Seq_Message_00", "only"};
    text::TextStore t;
    ASSERT_TRUE(t.attach(lines, 2));
    EXPECT_EQ(startupText(t), "only\r\n**** ERROR !!! ****\r\n\r\n");
    text::TextStore none;
    EXPECT_EQ(startupText(none), "**** ERROR !!! ****\r\n\r\n");
}

}  // namespace
