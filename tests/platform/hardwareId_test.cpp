#include "platform/hardwareId.h"

#include <gtest/gtest.h>

namespace {

TEST(HardwareId, GivesTheUsbVendorAndProductWhereTheIdNamesThem) {
    const struct {
        const char* id;
        const char* usb;
    } cases[] = {
        {"USB\\VID_0403&PID_6001&REV_0600", "0403:6001"},
        {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", "0403:6001"},
        {"USB\\VID_1A86&PID_7523", "1a86:7523"},
        {"usb\\vid_10c4&pid_ea60", "10c4:ea60"},
        {"ACPI\\PNP0501", ""},
        {"USB\\VID_0403", ""},
        {"USB\\VID_04&PID_6001", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::usbIdFromHardwareId(c.id), c.usb) << c.id;
}

// The serial number a cable is told apart by, from the instance id of its
// USB device; none where Windows made the last part up.
TEST(HardwareId, TheSerialNumberOfAWholeUsbDevice) {
    const struct {
        const char* id;
        const char* serial;
    } cases[] = {
        {"USB\\VID_0403&PID_6001\\A50285BI", "A50285BI"},
        {"usb\\vid_10c4&pid_ea60\\0001", "0001"},
        {"USB\\VID_1A86&PID_7523\\5&2A3B1C&0&3", ""},           // a CH340 without one
        {"USB\\VID_0403&PID_6010&MI_00\\6&1234&0&0000", ""},    // an interface, not the device
        {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", ""},     // the port below it: look at its parent
        {"ACPI\\PNP0501\\1", ""},
        {"USB\\ROOT_HUB30\\4&1b2c&0&0", ""},
        {"USB\\VID_0403&PID_6001\\", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::usbSerialFromInstanceId(c.id), c.serial) << c.id;
    EXPECT_TRUE(platform::isUsbDeviceInstance("USB\\VID_0403&PID_6001\\A50285BI"));
    EXPECT_FALSE(platform::isUsbDeviceInstance("FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000"));
}

}  // namespace
