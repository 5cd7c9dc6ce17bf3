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

}  // namespace
