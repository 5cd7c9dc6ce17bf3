// The serial devices present on this machine, for the port listing.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct SerialPortInfo {
    SerialPortInfo() = default;
    SerialPortInfo(std::string devicePath, std::vector<std::string> byId = {})
        : path(std::move(devicePath)), byIdNames(std::move(byId)) {}

    std::string path;                    // "/dev/ttyUSB0", "\\.\COM3"
    std::vector<std::string> byIdNames;  // its /dev/serial/by-id links, full paths
    // What the system says the device is; empty where it does not know.
    std::string usbId;         // USB vendor:product in hex, "0403:6001"
    std::string manufacturer;  // the USB device's own words: "FTDI"
    std::string product;       // "FT232R USB UART"
    std::string serial;        // the USB serial number: "A50285BI"
    std::string driver;        // the kernel driver ("ftdi_sio", "cdc_acm"); on Windows the service ("FTSER2K")
    std::string friendlyName;  // Windows: Device Manager's name, "USB Serial Port (COM3)"
    std::string hardwareId;    // Windows: the first hardware id, "FTDIBUS\\VID_0403+PID_6001+A50285BIA"
    // Linux: what the system's hardware database (udev's hwdb) calls the
    // vendor and model, looked up only where the device's own strings are
    // empty or say nothing ("USB Serial"), as cheap clones' do.
    std::string vendorFromDatabase;  // "QinHeng Electronics"
    std::string modelFromDatabase;   // "CH340 serial converter"
};

// What a person calls the device: maker and product as one name, without
// the maker twice ("FTDI FT232R USB UART"); the hardware database's names
// where the device's own say nothing; Device Manager's name where there is
// no USB one; empty when the system does not say.
inline std::string productName(const SerialPortInfo& d) {
    if (!d.modelFromDatabase.empty()) {
        if (d.vendorFromDatabase.empty()) return d.modelFromDatabase;
        return d.vendorFromDatabase + " " + d.modelFromDatabase;
    }
    if (d.product.empty()) return d.friendlyName;
    if (d.manufacturer.empty() || d.product.compare(0, d.manufacturer.size(), d.manufacturer) == 0) return d.product;
    return d.manufacturer + " " + d.product;
}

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
// devices (/dev/ttyACM*), the vendor drivers' own USB names (ttyCH343USB*
// of WCH, ttyXRUSB* of Exar), built-in UARTs (/dev/ttyS*, and /dev/ttyAMA*
// of ARM boards) and Bluetooth serial links (/dev/rfcomm*) that the kernel
// reports as present, by kind and number; presence comes from the device
// node and its /sys/class/tty entry (an rfcomm link is virtual and has only
// the node), and a ttyS entry whose UART type is 0 (no chip behind it) is
// left out. What the device is comes from sysfs: the driver of the tty's
// device, and the USB device above it (idVendor, idProduct, manufacturer,
// product, serial); where product is empty or generic, the names of the
// udev hardware database's files (/etc/udev/hwdb.d, /usr/lib/udev/hwdb.d,
// /lib/udev/hwdb.d: "usb:v1A86p7523*" and its ID_VENDOR_FROM_DATABASE and
// ID_MODEL_FROM_DATABASE).
// On Windows: the ports that drivers have registered under
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM, COM ports by number
// first, then any other names; the Ports class of the device registry
// (through SetupAPI) gives each its friendly name, hardware id, service and,
// for a USB one, vendor:product and the serial number from the instance id
// of the USB device above it in the device tree.
std::vector<SerialPortInfo> listSerialPorts();

// Linux: the same in a tree below `root`, which stands for "/": the paths
// come back as they would read with `root` mounted there. For tests.
std::vector<SerialPortInfo> listSerialPortsUnder(const std::string& root);

}  // namespace platform
