// The window controller's port dialog and COM menu tips, over a fake view:
// the range check with its box, and which device a number is, in the
// POSIX device names (the Win32 window's suite has the Windows ones).
#include <gtest/gtest.h>

#include "formFixture.h"

using formtest::FormFixture;

TEST(Form, PortDialogChecksTheRangeWithItsBoxAndNamesTheTypedDevice) {
    FormFixture f;
    f.writeSettings("[Ports]\nCOM9=sim\nCOM20=/dev/ttyACM0\n");
    f.machine.devices = {{"/dev/ttyUSB0", {}}, {"/dev/ttyACM0", {}}};
    f.env().setPortNumber(3);
    const struct {
        const char* typed;
        bool stored;
        int port;
    } inputs[] = {{"256", true, 256}, {"1", true, 1},  {" 7", true, 7},  {"12x", true, 12}, {"257", false, 0},
                  {"0", false, 0},    {"-1", false, 0}, {"", false, 0}, {"x12", false, 0}};
    for (const auto& c : inputs) {
        f.env().setPortNumber(3);
        f.view.boxes.clear();
        EXPECT_EQ(f.form->portDialogOk(c.typed), c.stored) << c.typed;
        if (c.stored) {
            EXPECT_EQ(f.env().portNumber(), c.port) << c.typed;
            EXPECT_TRUE(f.view.boxes.empty());
        } else {
            EXPECT_EQ(f.env().portNumber(), 3) << c.typed;
            ASSERT_EQ(f.view.boxes.size(), 1u) << c.typed;
            const platform::MessageBoxRequest& box = f.view.boxes[0];
            EXPECT_EQ(box.caption, "KT-6143R");
            EXPECT_EQ(box.text, "Invalid COM Port number.");
            EXPECT_EQ(box.owner, platform::MessageOwner::Dialog);
            EXPECT_EQ(box.icon, platform::MessageIcon::Error);
        }
    }
    EXPECT_TRUE(f.recorder.boxes.empty());  // the range box goes through the view, to its dialog

    const struct {
        const char* typed;
        const char* line;
    } lines[] = {{"1", "/dev/ttyUSB0 (present)"},
                 {"4", "/dev/ttyUSB3 (not present)"},
                 {"9", "sim, the simulated radio"},
                 {"20", "/dev/ttyACM0 ([Ports], present)"},
                 {"257", "No such COM port (1 - 256)"},
                 {"", "No such COM port (1 - 256)"}};
    for (const auto& c : lines) EXPECT_EQ(f.form->portDialogLine(c.typed), c.line) << c.typed;
}

TEST(Form, ComItemTipsNameTheirDevicesAsTheMachineIsNow) {
    FormFixture f;
    f.writeSettings("[Ports]\nCOM2=/dev/ttyACM0\nCOM3=sim\n");
    f.machine.devices = {{"/dev/ttyUSB0", {}}, {"/dev/ttyACM0", {}}};
    f.form->refreshPortTips();
    const struct {
        int item;
        const char* tip;
        bool absent;
    } expected[] = {{4, "/dev/ttyUSB0 (present)", false},
                    {5, "/dev/ttyACM0 ([Ports], present)", false},
                    {6, "sim, the simulated radio", false},
                    {7, "/dev/ttyUSB3 (not present)", true},
                    {8, "Another COM number (1 - 256)", false}};
    for (const auto& e : expected) {
        EXPECT_EQ(f.view.tips[static_cast<std::size_t>(e.item)], e.tip) << e.item;
        EXPECT_EQ(f.view.absent[static_cast<std::size_t>(e.item)], e.absent) << e.item;
    }
    // Plugged in meanwhile, and "More..." standing for a port past COM 4.
    f.machine.devices.push_back({"/dev/ttyUSB3", {}});
    f.env().setPortNumber(12);
    f.form->refreshPortTips();
    EXPECT_EQ(f.view.tips[7], "/dev/ttyUSB3 (present)");
    EXPECT_FALSE(f.view.absent[7]);
    EXPECT_EQ(f.view.tips[8], "COM 12 = /dev/ttyUSB11 (not present)");
    EXPECT_TRUE(f.view.absent[8]);
}

// A cable plugged in and pulled while the window is open: the controller
// hears it through its device watch (here the fixture's fake), and the
// tick after it brings the COM tips, their italics and the open dialog's
// device line up to date; nothing else of the window is written.
TEST(Form, TipsAndTheDialogLineFollowACablePluggedInOrPulled) {
    FormFixture f;
    ASSERT_TRUE(f.toReady());
    ASSERT_FALSE(f.watchedPaths.empty());
    EXPECT_EQ(f.watchedPaths.back(),
              (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB3"}));
    f.form->refreshPortTips();
    EXPECT_EQ(f.view.tips[5], "/dev/ttyUSB1 (not present)");
    EXPECT_TRUE(f.view.absent[5]);
    // Ready sleeps on the watch too.
    ASSERT_TRUE(f.form->tickNeed().alsoInput.has_value());
    EXPECT_FALSE(f.form->tickNeed().alsoInput->ready);

    const int writes = f.view.writes;
    const std::string logBefore = f.log.text();
    const std::int32_t port = f.env().portNumber();
    f.machine.devices = {{"/dev/ttyUSB1", {}}};
    f.deviceChange = true;
    EXPECT_TRUE(f.form->tickNeed().alsoInput->ready);
    f.tick();
    EXPECT_EQ(f.view.tips[5], "/dev/ttyUSB1 (present)");
    EXPECT_FALSE(f.view.absent[5]);
    EXPECT_EQ(f.view.writes, writes);
    EXPECT_EQ(f.log.text(), logBefore);
    EXPECT_EQ(f.env().portNumber(), port);
    EXPECT_EQ(f.view.dialogLineRefreshes, 0);  // no dialog open

    // Pulled again while the port dialog is open with "2" typed.
    std::vector<std::string> dialogLines;
    f.view.onDialogLineRefresh = [&] { dialogLines.push_back(f.form->portDialogLine("2")); };
    f.view.inDialog = [&] {
        dialogLines.push_back(f.form->portDialogLine("2"));
        f.machine.devices.clear();
        f.deviceChange = true;
        f.tick();  // the tick thread's hand-over is served in the dialog's loop
        EXPECT_TRUE(f.form->portDialogOk("9"));
    };
    f.form->portItemChosen(ui::kMoreItem);
    EXPECT_EQ(dialogLines, (std::vector<std::string>{"/dev/ttyUSB1 (present)", "/dev/ttyUSB1 (not present)"}));
    EXPECT_TRUE(f.view.absent[5]);
    // The chosen port's device is watched from now on.
    EXPECT_EQ(f.watchedPaths.back().back(), "/dev/ttyUSB8");
}

// A watch the system refused looks once a second; the log says so once,
// however often the watch is made again.
TEST(Form, AWatchThatOnlyLooksIsSaidOnceInTheLog) {
    bool change = false;
    const std::string why = "inotify_add_watch /dev: No space left on device";
    FormFixture f({}, {}, false, [&](ui::FormSetup& setup) {
        setup.deviceWatch = [&](const std::vector<std::string>&, std::string&) {
            return std::unique_ptr<platform::DeviceWatch>(std::make_unique<formtest::FakeDeviceWatch>(change, why));
        };
    });
    ASSERT_TRUE(f.toReady());
    const std::string note = "The COM menu's tips are refreshed once a second: the system would not watch the ports (" +
                             why + ").";
    auto count = [&] {
        int n = 0;
        for (std::size_t at = f.log.text().find(note); at != std::string::npos; at = f.log.text().find(note, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(), 1) << f.log.text();
    f.view.inDialog = [&] { EXPECT_TRUE(f.form->portDialogOk("9")); };
    f.form->portItemChosen(ui::kMoreItem);  // another port: another watch
    change = true;
    f.tick();
    EXPECT_EQ(count(), 1) << f.log.text();
}

// Hands-free with --wait-for-port: the next unit waits while the chosen
// port's device is gone and starts once the watch says it is back.
TEST(Form, HandsFreeWaitsForThePortsDeviceBeforeTheNextUnit) {
    FormFixture f([](std::int32_t) { return PortTarget{shell::makeSimulatedRadio("instant"), "sim"}; }, {}, false,
                  [](ui::FormSetup& s) { s.waitForPort = true; });
    f.machine.devices = {{"/dev/ttyUSB0", {}}};
    ASSERT_TRUE(f.toReady());
    f.form->startClicked();
    ASSERT_TRUE(f.tickUntil([&] { return f.form->engine().unitCount() == 1 && f.form->lastState() == 7; }));
    f.machine.devices.clear();  // pulled as the unit ended
    for (int i = 0; i < 5000; ++i) f.tick();
    EXPECT_EQ(f.form->engine().state(), seq::State::Ready);
    EXPECT_EQ(f.form->engine().unitCount(), 1);
    f.machine.devices = {{"/dev/ttyUSB0", {}}};
    f.deviceChange = true;
    ASSERT_TRUE(f.tickUntil([&] { return f.form->engine().unitCount() == 2; }));
}
