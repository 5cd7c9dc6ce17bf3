// The devices the command-line writer can put beneath the link besides the
// system's serial device: the simulated radio and the trace decorator, plus
// the listing of the serial devices present.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "link/portOpener.h"
#include "platform/serial_device.h"

namespace cli {

// The device path that names the simulated radio.
inline constexpr char kSimulatedPath[] = "sim";

// Empty when `faults` are valid fault rows for the simulated radio, else
// what is wrong with them.
std::string checkFaults(const std::string& faults);
// A new simulated radio with those fault rows.
std::unique_ptr<platform::SerialDevice> makeSimulatedRadio(const std::string& faults);

// Where a trace goes; one per run, shared by the devices of its units,
// stamped from the moment it was opened.
class TraceSink {
public:
    virtual ~TraceSink() = default;
    virtual std::ostream& stream() = 0;
    virtual std::uint32_t originTick() const = 0;
};
std::unique_ptr<TraceSink> openTraceSink(const std::string& path, std::string& why);
std::unique_ptr<platform::SerialDevice> traced(std::unique_ptr<platform::SerialDevice> device, TraceSink& sink);

// The port listing as text: a line per device with the COM numbers that
// lead to it, then its /dev/serial/by-id names indented below it.
std::string formatPortList(const std::vector<PortListing>& ports);
// Prints the serial devices present; returns the exit status.
int printPortList(const std::string& settingsPath, std::ostream& out, std::ostream& err);

}  // namespace cli
