// The receive latency timer of a USB-serial adapter. FTDI's chips (and
// those that copy them) hold received bytes back until their buffer fills
// or the timer runs out, 16 ms by default: a one-byte acknowledgement then
// waits that long, some 12 s more for a whole write. Found through the
// device's driver: sysfs on Linux, the registry's FTDIBUS entries on
// Windows.
#pragma once

#include <optional>
#include <string>

namespace platform {

struct AdapterLatency {
    std::optional<int> timerMs;  // the timer's setting, when one was found
    std::string where;           // the sysfs file or the registry value it came from
};

// The latency timer of the adapter behind `devicePath` ("/dev/ttyUSB0", a
// /dev/serial/by-id link, "\\.\COM3"); no timerMs when it has none or it
// cannot be read.
AdapterLatency adapterLatency(const std::string& devicePath);

// Linux: the same with the sysfs tree below `root`, which stands for "/".
// For tests.
AdapterLatency adapterLatencyUnder(const std::string& root, const std::string& devicePath);

// How to shorten it, in this system's words, for the adapter at
// `devicePath` as `found` describes it: one line.
std::string adapterLatencyFix(const AdapterLatency& found, const std::string& devicePath);

}  // namespace platform
