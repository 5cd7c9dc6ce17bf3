// The serial devices present on this machine, for the port listing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct SerialPortInfo {
    std::string path;                    // "/dev/ttyUSB0", "\\.\COM3"
    std::vector<std::string> byIdNames;  // its /dev/serial/by-id links, full paths
};

// The device that COM `portNumber` means when no setting maps it elsewhere:
// /dev/ttyUSB<N-1>, the N-th USB-serial adapter, on Linux; \\.\COM<N> on
// Windows (the form that also reaches COM10 and above).
std::string defaultPortPath(std::int32_t portNumber);
// The same rule for people: "/dev/ttyUSB<N-1>" or "\\.\COM<N>".
const char* defaultPortPattern();
// What a [Ports] entry's path looks like here, for help texts and hints:
// "/dev/serial/by-id/..." or "\\.\COM<N>".
const char* portPathExample();

// The serial devices present, sorted. Nothing is opened.
// On Linux: USB-serial adapters (/dev/ttyUSB*), USB modems and CDC-ACM
// devices (/dev/ttyACM*) and built-in UARTs (/dev/ttyS*) that the kernel
// reports as present, by kind and number; presence comes from the device
// node and its /sys/class/tty entry, and a ttyS entry whose UART type is 0
// (no chip behind it) is left out.
// On Windows: the ports that drivers have registered under
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM, COM ports by number
// first, then any other names.
std::vector<SerialPortInfo> listSerialPorts();

// Linux: the same in a tree below `root`, which stands for "/": the paths
// come back as they would read with `root` mounted there. For tests.
std::vector<SerialPortInfo> listSerialPortsUnder(const std::string& root);

}  // namespace platform
