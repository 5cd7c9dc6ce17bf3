// What a COM number means on this machine, in words for the operator: the
// device behind it and whether it is there (the COM menu's tooltips, the
// line under the COM port dialog's field), and, after a port would not open,
// a paragraph that says what was tried, why it failed, what usually mends
// that, which serial devices are present and the [Ports] line that would
// make the number lead to one of them. Everything the system knows comes
// through a platform::PortSurvey, so every window and the command-line
// writer say the same, and tests choose what the machine holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/portSurvey.h"
#include "platform/serialDevice.h"
#include "shell/ports.h"

namespace shell {

struct PortDevice {
    std::int32_t portNumber = 0;
    // The device COM N leads to, "sim", or the refused [Ports] value; empty
    // for a number outside 1..256.
    std::string path;
    bool fromSettings = false;  // a [Ports] entry names it
    bool refused = false;       // that entry is neither an absolute path nor "sim"
    bool simulated = false;     // the simulated radio
    bool present = false;       // there now (the simulated radio always is)
    std::string product;        // what the device is, where the system says ("FTDI FT232R USB UART")
    // The USB identity (or "auto") the number names; `path` is then the one
    // device present that it leads to, else the identity again.
    std::string identity;
    // The devices present that the identity fits (more than one: it names
    // none of them alone).
    std::vector<platform::SerialPortInfo> fitting;
};

// Where COM `portNumber` leads under `plan` (its [Ports] mapping, or one
// path for every number with --simulate or a device of its own).
PortDevice lookUpPort(std::int32_t portNumber, const PortPlan& plan, const platform::PortSurvey& survey);

// Where a watch looks for the device to appear: its path, or for an
// identity the system's directory of devices.
std::string watchPath(const PortDevice& device);

// The device in a few words, short enough for the COM port dialog's line
// and a tooltip on a COM entry: "/dev/ttyUSB0 (not present)",
// "/dev/ttyACM0 ([Ports], present)", "sim, the simulated radio", with the
// product where the system names it: "/dev/ttyUSB0 (present: FTDI FT232R
// USB UART)", and for an identity the device it leads to:
// "usb:0403:6001 = /dev/ttyUSB2 ([Ports], present: ...)".
std::string portDeviceLine(const PortDevice& device);

// The tooltip of the COM menu's "More..." entry. `chosen` is the device of
// the chosen port when no entry above it stands for that port, else empty
// (no path): then the entry offers any other number.
std::string morePortsTip(const PortDevice& chosen);

// The paragraph that follows the report of a failed open of COM
// `portNumber`, one line per entry. `triedPath` is the path the link gave
// the device (empty when none was made); `why` the reason it failed.
std::vector<std::string> explainOpenFailure(std::int32_t portNumber, const std::string& triedPath,
                                            const platform::SerialStatus& why, const PortPlan& plan,
                                            const platform::PortSurvey& survey);

// The one line that sums a failed open of COM `portNumber` (the device at
// `path`) up (kt6143r-flash -v): the reason and, in short, the remedy that
// the paragraph above gives for it (a [Ports] value to correct, a group to
// join, a new login, or that no group helps), never another.
std::string openFailureSummary(std::int32_t portNumber, const std::string& path, const platform::SerialStatus& why,
                               const PortPlan& plan, const platform::PortSurvey& survey);

}  // namespace shell
