#include <gtest/gtest.h>

#include "cli/devices.h"

namespace {

TEST(CliPortList, EachDeviceWithItsNumbersAndStableNames) {
    std::vector<PortListing> ports;
    ports.push_back({{"/dev/ttyUSB0", {"/dev/serial/by-id/usb-FTDI_A-if00-port0"}}, {1, 9}, true});
    ports.push_back({{"/dev/ttyS0", {}}, {}, true});
    ports.push_back({{"/dev/serial/by-id/usb-gone", {}}, {5}, false});
    ports.push_back({{"sim", {}}, {7}, false});
    EXPECT_EQ(cli::formatPortList(ports),
              "COM1, COM9\t/dev/ttyUSB0\n"
              "\t  /dev/serial/by-id/usb-FTDI_A-if00-port0\n"
              "-\t/dev/ttyS0\n"
              "COM5\t/dev/serial/by-id/usb-gone (not present)\n"
              "COM7\tsim (the simulated radio)\n");
    EXPECT_EQ(cli::formatPortList({}), "No serial devices found.\n");
}

}  // namespace
