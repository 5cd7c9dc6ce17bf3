// The serial devices present on this machine, for the port listing.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct SerialPortInfo {
    std::string path;                    // "/dev/ttyUSB0"
    std::vector<std::string> byIdNames;  // its /dev/serial/by-id links, full paths
};

// USB-serial adapters (/dev/ttyUSB*), USB modems and CDC-ACM devices
// (/dev/ttyACM*) and built-in UARTs (/dev/ttyS*) that the kernel reports as
// present, sorted by kind and number. Nothing is opened: presence comes
// from the device node and its /sys/class/tty entry, and a ttyS entry
// whose UART type is 0 (no chip behind it) is left out.
std::vector<SerialPortInfo> listSerialPorts();

// The same in a tree below `root`, which stands for "/": the paths come
// back as they would read with `root` mounted there. For tests.
std::vector<SerialPortInfo> listSerialPortsUnder(const std::string& root);

}  // namespace platform
