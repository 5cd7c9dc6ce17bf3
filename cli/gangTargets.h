// Which radios one run writes: the ports and devices of the command line
// turned into a list of targets, one engine each.
//
// --port takes a number, a list and ranges ("1,3,5-8") and may be repeated;
// --device may be repeated too, and "sim" or "sim:FAULTS" there is an
// in-process simulated radio (with its own fault rows). Ports and devices
// pair up in order when there are as many of each; one --device sim (or
// --simulate) serves every port; devices alone are targets of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "platform/serialPorts.h"
#include "shell/portList.h"

namespace cli {

using shell::kGangMaxPorts;

struct GangTarget {
    std::int32_t port = 0;   // the COM number the engine and the report carry
    std::string device;      // the path opened; empty: what `port` maps to
    bool simulated = false;  // the in-process simulated radio
    std::string faults;      // its fault rows
    std::string label;       // "COM3", or the device: what the operator reads
};

// "3", "1,3,5-8", "COM3" (shell/portList.h), with a hint for a device named
// where a number belongs; resolveTargets refuses a port named twice.
std::optional<std::vector<std::int32_t>> parsePortList(const std::string& text, std::string& why);

// The targets of `o` (its ports, devices, --simulate and fault rows), or
// empty with `why` set for a combination that names no sensible gang.
// `defaultPort` is the port of a run that names none. Fault rows are
// not checked here.
std::vector<GangTarget> resolveTargets(const Options& o, std::int32_t defaultPort, std::string& why);

// Empty when every simulated target's fault rows are valid, else what is
// wrong with the first that is not.
std::string checkTargetFaults(const std::vector<GangTarget>& targets);

using shell::kAllPorts;

// The gang of --port all (shell::everyUsbAdapter): a target per USB-serial
// adapter present, labelled with the cable it is.
std::vector<GangTarget> allAdapterTargets(const std::vector<platform::SerialPortInfo>& present, std::string& why);

// Splits "sim:FAULTS" into its fault rows; false for any other device.
bool isSimulatedDevice(const std::string& device, std::string* faults = nullptr);

}  // namespace cli
