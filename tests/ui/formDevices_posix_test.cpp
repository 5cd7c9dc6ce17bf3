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
        f.view.dialogBoxes.clear();
        EXPECT_EQ(f.form->portDialogOk(c.typed), c.stored) << c.typed;
        if (c.stored) {
            EXPECT_EQ(f.env().portNumber(), c.port) << c.typed;
            EXPECT_TRUE(f.view.dialogBoxes.empty());
        } else {
            EXPECT_EQ(f.env().portNumber(), 3) << c.typed;
            ASSERT_EQ(f.view.dialogBoxes.size(), 1u) << c.typed;
            const platform::MessageBoxRequest& box = f.view.dialogBoxes[0];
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
