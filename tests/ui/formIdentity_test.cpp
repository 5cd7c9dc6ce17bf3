// A COM number that names its cable by USB identity, as both windows show
// it: the menu's tip and the port dialog's line say which device the
// identity leads to now, follow the cable when it moves, and name every
// cable that fits when more than one does. Paths in the system's own form.
#include <gtest/gtest.h>

#include "formFixture.h"
#include "platform/serialPorts.h"

using formtest::FormFixture;

namespace {

platform::SerialPortInfo usbAdapter(std::int32_t socket, const std::string& usbId, const std::string& serial) {
    platform::SerialPortInfo d(platform::defaultPortPath(socket));
    d.usbId = usbId;
    d.serial = serial;
    d.vendorFromDatabase = "QinHeng Electronics";  // a clone named from the hardware database
    d.modelFromDatabase = "CH340 serial converter";
    return d;
}

}  // namespace

TEST(FormIdentity, TheMenuAndTheDialogSayWhereAnIdentityLeadsNow) {
    FormFixture f;
    f.writeSettings("[Ports]\nCOM2=usb::A1\nCOM3=usb:1a86:7523\n");
    const std::string at6 = platform::defaultPortPath(6), at7 = platform::defaultPortPath(7);
    f.machine.devices = {usbAdapter(6, "1a86:7523", "A1"), usbAdapter(7, "1a86:7523", "")};
    f.form->refreshPortTips();
    // The menu's second entry is COM 2.
    EXPECT_EQ(f.view.tips[5], "usb::A1 = " + at6 + " ([Ports], present: QinHeng Electronics CH340 serial converter)");
    EXPECT_FALSE(f.view.absent[5]);
    EXPECT_EQ(f.view.tips[6], "usb:1a86:7523 ([Ports], 2 devices fit: " + at6 + ", " + at7 + ")");
    EXPECT_TRUE(f.view.absent[6]);
    EXPECT_EQ(f.form->portDialogLine("2"), f.view.tips[5]);
    EXPECT_EQ(f.form->portDialogLine("3"), f.view.tips[6]);

    // The cable moves to another socket, and then is pulled.
    f.machine.devices = {usbAdapter(9, "1a86:7523", "A1")};
    f.form->refreshPortTips();
    EXPECT_EQ(f.form->portDialogLine("2"), "usb::A1 = " + platform::defaultPortPath(9) +
                                               " ([Ports], present: QinHeng Electronics CH340 serial converter)");
    EXPECT_EQ(f.view.tips[6], "usb:1a86:7523 = " + platform::defaultPortPath(9) +
                                  " ([Ports], present: QinHeng Electronics CH340 serial converter)");
    f.machine.devices.clear();
    f.form->refreshPortTips();
    EXPECT_EQ(f.form->portDialogLine("2"), "usb::A1 ([Ports], not present)");
    EXPECT_TRUE(f.view.absent[5]);
}

// The window's --port auto: the port leads to the one adapter present,
// said without [Ports], which the settings file does not hold.
TEST(FormIdentity, AutoIsTheOneAdapterPresentBehindThePortsNumber) {
    FormFixture f;
    f.env().setPortNumber(4);
    f.env().useAutoPort();
    f.machine.devices = {usbAdapter(2, "1a86:7523", "")};
    EXPECT_EQ(f.form->portDialogLine("4"),
              "auto = " + platform::defaultPortPath(2) + " (present: QinHeng Electronics CH340 serial converter)");
    f.machine.devices.push_back(usbAdapter(3, "1a86:7523", ""));
    EXPECT_EQ(f.form->portDialogLine("4"), "auto (2 devices fit: " + platform::defaultPortPath(2) + ", " +
                                               platform::defaultPortPath(3) + ")");
    EXPECT_EQ(f.form->portDialogLine("5"), platform::defaultPortPath(5) + " (not present)");
}
