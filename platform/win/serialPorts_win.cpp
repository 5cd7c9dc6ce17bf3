#include <windows.h>
// initguid first: it makes devguid.h define GUID_DEVCLASS_PORTS here.
#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>
#include <cfgmgr32.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <tuple>

#include "platform/hardwareId.h"
#include "platform/serialPorts.h"

namespace platform {

namespace {

constexpr const char* kSerialCommKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr DWORD kMaxValueName = 256;
constexpr DWORD kMaxValueData = 256;

// The number of a "COM<N>" name, or 0 for any other name.
long comNumber(const std::string& name) {
    if (name.size() < 4 || name.size() > 12) return 0;
    if (std::toupper(static_cast<unsigned char>(name[0])) != 'C' ||
        std::toupper(static_cast<unsigned char>(name[1])) != 'O' ||
        std::toupper(static_cast<unsigned char>(name[2])) != 'M')
        return 0;
    long n = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

// A text property of a device from the device registry; empty when it has
// none. A list (the hardware ids) gives its first entry.
std::string deviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    BYTE buffer[1024] = {};
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyA(set, &device, property, &type, buffer, sizeof buffer - 2, nullptr))
        return {};
    if (type != REG_SZ && type != REG_MULTI_SZ) return {};
    return std::string(reinterpret_cast<const char*>(buffer), strnlen(reinterpret_cast<const char*>(buffer), sizeof buffer));
}

// The port name ("COM3") a device of the Ports class was given.
std::string portNameOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
    const HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) return {};
    char name[64] = {};
    DWORD size = sizeof name - 1, type = 0;
    std::string out;
    if (RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size) == ERROR_SUCCESS &&
        type == REG_SZ)
        out.assign(name, strnlen(name, sizeof name));
    RegCloseKey(key);
    return out;
}

// The USB device a port belongs to, up its device tree (an FTDI port hangs
// below its FTDIBUS node, a composite device's below its interface): its
// serial number and, where the port's own hardware id did not name them,
// its vendor:product.
void describeUsbDevice(DEVINST instance, SerialPortInfo& p) {
    constexpr int kMaxDepth = 4;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        char id[MAX_DEVICE_ID_LEN + 1] = {};
        if (CM_Get_Device_IDA(instance, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return;
        const std::string text(id, strnlen(id, sizeof id));
        if (isUsbDeviceInstance(text)) {
            p.serial = usbSerialFromInstanceId(text);
            if (p.usbId.empty()) p.usbId = usbIdFromHardwareId(text);
            return;
        }
        DEVINST parent = 0;
        if (CM_Get_Parent(&parent, instance, 0) != CR_SUCCESS) return;
        instance = parent;
    }
}

bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// What the device registry says about each port: Device Manager's name, the
// hardware id, the driver's service, the USB ids and serial number.
void describePorts(std::vector<SerialPortInfo>& ports) {
    const HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        const std::string name = portNameOf(set, device);
        if (name.empty()) continue;
        for (SerialPortInfo& p : ports) {
            if (!sameName(p.path, "\\\\.\\" + name)) continue;
            p.friendlyName = deviceProperty(set, device, SPDRP_FRIENDLYNAME);
            p.hardwareId = deviceProperty(set, device, SPDRP_HARDWAREID);
            p.driver = deviceProperty(set, device, SPDRP_SERVICE);
            p.manufacturer = deviceProperty(set, device, SPDRP_MFG);
            p.usbId = usbIdFromHardwareId(p.hardwareId);
            describeUsbDevice(device.DevInst, p);
        }
    }
    SetupDiDestroyDeviceInfoList(set);
}

}  // namespace

std::string defaultPortPath(std::int32_t portNumber) { return "\\\\.\\COM" + std::to_string(portNumber); }
const char* defaultPortPattern() { return "\\\\.\\COM<N>"; }

const char* portPathExample() { return "\\\\.\\COM<N>"; }

std::vector<SerialPortInfo> listSerialPorts() {
    // Each value is one port: its name is the driver's device object
    // ("\Device\Serial0"), its data the port's name ("COM3").
    struct Found {
        long number;
        std::string name;
    };
    std::vector<Found> found;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        for (DWORD index = 0;; ++index) {
            char valueName[kMaxValueName];
            DWORD nameLength = kMaxValueName;
            BYTE data[kMaxValueData + 1] = {};
            DWORD dataLength = kMaxValueData;
            DWORD type = 0;
            const LSTATUS r = RegEnumValueA(key, index, valueName, &nameLength, nullptr, &type, data, &dataLength);
            if (r == ERROR_NO_MORE_ITEMS) break;
            if (r != ERROR_SUCCESS || type != REG_SZ) continue;
            std::string port(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), dataLength));
            if (port.empty()) continue;
            found.push_back({comNumber(port), port});
        }
        RegCloseKey(key);
    }
    // COM ports by number first, then other names (virtual port pairs name
    // theirs freely) in order.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return std::make_tuple(a.number == 0, a.number, a.name) < std::make_tuple(b.number == 0, b.number, b.name);
    });
    found.erase(std::unique(found.begin(), found.end(),
                            [](const Found& a, const Found& b) { return a.name == b.name; }),
                found.end());
    std::vector<SerialPortInfo> out;
    for (const Found& f : found) {
        SerialPortInfo p;
        p.path = "\\\\.\\" + (f.number != 0 ? "COM" + std::to_string(f.number) : f.name);
        out.push_back(std::move(p));
    }
    describePorts(out);
    return out;
}

}  // namespace platform
