// From a port number (1..256, what the operator chooses) to a serial device.
//
// COM N maps to a device path: the entry COM<N>=PATH in section [Ports] of
// the settings file wins (read only, never written; /dev/serial/by-id names
// work there); otherwise COM N is the system's own name for it
// (platform::defaultPortPath: /dev/ttyUSB<N-1> on Linux, \\.\COM<N> on
// Windows). The path "sim" names the simulated radio, which the program
// that composes the opener supplies. A USB identity there ("usb:0403:6001",
// platform/usbIdentity.h) is looked up among the devices present at each
// open, so the port follows its cable from socket to socket.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/serialDevice.h"
#include "platform/serialPorts.h"

// The device path that names the simulated radio (a [Ports] value too).
inline constexpr char kSimulatedPath[] = "sim";

struct PortTarget {
    PortTarget() = default;
    PortTarget(std::unique_ptr<platform::SerialDevice> d, std::string p) : device(std::move(d)), path(std::move(p)) {}

    std::unique_ptr<platform::SerialDevice> device;  // null: nothing to open
    std::string path;                                 // what device->open() is given
    // The USB identity the path was found by; empty for a plain path. With
    // no device: the identity again as `path`, and why it led nowhere.
    std::string identity;
    platform::SerialStatus why;
};

using PortOpener = std::function<PortTarget(std::int32_t portNumber)>;

// The [Ports] section of a settings file, read once when a program starts:
// every lookup, open and explanation after that uses this copy.
struct PortMap {
    std::string source;                          // the settings file it was read from; empty: none
    std::map<std::string, std::string> entries;  // "com3" -> its value; keys in lower case
    // Keys of `entries` that this run set (a window's --port auto or all),
    // not the file: never written, and not said to come from [Ports].
    std::vector<std::string> forThisRun;
};

// The [Ports] section of `settingsPath`; empty entries for an empty path or
// a missing file.
PortMap readPortMap(const std::string& settingsPath);

// The device path for COM `portNumber` (see above), a USB identity as
// written. Empty when there is none: a port number outside 1..256, or a
// [Ports] entry that is neither "sim", a well-formed USB identity nor an
// absolute path (such an entry is refused, not taken relative to the
// current directory).
std::string portPath(std::int32_t portNumber, const PortMap& map);

// The raw [Ports] entry for COM `portNumber`, refused or not; nothing when
// absent or empty.
std::optional<std::string> mappedPortEntry(std::int32_t portNumber, const PortMap& map);

// Makes a device for a path; the default makes the system's serial device.
using DeviceMaker = std::function<std::unique_ptr<platform::SerialDevice>(const std::string& path)>;

// The serial devices present now, where USB identities are looked up;
// empty: the system's (platform::listSerialPorts).
using PresentDevices = std::function<std::vector<platform::SerialPortInfo>()>;

// Where `path` leads now: itself, or for a USB identity the one device
// present that it names (`identity` then set), or no path with `why` saying
// that none or several fit.
PortTarget resolvePortPath(const std::string& path, const PresentDevices& present = {});

// An opener that maps port numbers through `map` and makes each device
// with `make` (the system serial device when empty).
PortOpener mappedPortOpener(PortMap map, DeviceMaker make = {}, PresentDevices present = {});

// One line of the port listing: a device with the COM numbers that lead to
// it, directly or through any link that resolves to it.
struct PortListing {
    PortListing() = default;
    PortListing(platform::SerialPortInfo d, std::vector<std::int32_t> numbers, bool isPresent)
        : device(std::move(d)), portNumbers(std::move(numbers)), present(isPresent) {}

    platform::SerialPortInfo device;
    std::vector<std::int32_t> portNumbers;  // ascending; empty: no COM number reaches it
    bool present = true;  // false: only a [Ports] entry names it ("sim", or unplugged)
    // The shortest USB identity that names this device alone here
    // (platform::uniqueIdentity); empty when none does.
    std::string identity;
    // For a [Ports] identity that fits several devices: their paths.
    std::vector<std::string> fitting;
    // The [Ports] line that maps a COM number to `identity` ("COM1=usb:0403:6001"):
    // its first number, else the lowest number that leads nowhere yet.
    std::string portsLine;
};

// The devices in `present` with their COM numbers, then every [Ports]
// target that is not among them (or, for an identity, not one alone).
std::vector<PortListing> numberPorts(const std::vector<platform::SerialPortInfo>& present, const PortMap& map);
// numberPorts over the devices present on this machine.
std::vector<PortListing> listPorts(const PortMap& map);
