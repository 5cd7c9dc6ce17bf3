// The adapter's latency timer from sysfs, in a tree of the test's own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/adapterLatency.h"

namespace {

namespace fs = std::filesystem;

TEST(AdapterLatencyPosix, TheTimerOfAnFtdiAdapterAndTheFix) {
    const fs::path root = fs::temp_directory_path() / ("kt-latency-" + std::to_string(::getpid()));
    fs::create_directories(root / "sys/bus/usb-serial/devices/ttyUSB3");
    std::ofstream(root / "sys/bus/usb-serial/devices/ttyUSB3/latency_timer") << "16\n";

    const platform::AdapterLatency ftdi = platform::adapterLatencyUnder(root.string(), "/dev/ttyUSB3");
    ASSERT_TRUE(ftdi.timerMs);
    EXPECT_EQ(*ftdi.timerMs, 16);
    EXPECT_EQ(ftdi.where, "/sys/bus/usb-serial/devices/ttyUSB3/latency_timer");
    EXPECT_EQ(platform::adapterLatencyFix(ftdi, "/dev/ttyUSB3"),
              "The adapter's latency timer is 16 ms (/sys/bus/usb-serial/devices/ttyUSB3/latency_timer): set it to 1 "
              "(echo 1 | sudo tee /sys/bus/usb-serial/devices/ttyUSB3/latency_timer), or ask for low latency "
              "(setserial /dev/ttyUSB3 low_latency).");

    // A built-in UART or a CDC-ACM modem has no such timer.
    const platform::AdapterLatency none = platform::adapterLatencyUnder(root.string(), "/dev/ttyACM0");
    EXPECT_FALSE(none.timerMs);
    EXPECT_NE(platform::adapterLatencyFix(none, "/dev/ttyACM0").find("setserial /dev/ttyACM0 low_latency"),
              std::string::npos);
    fs::remove_all(root);
}

}  // namespace
