#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <tuple>

#include "platform/serial_ports.h"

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
    for (const Found& f : found) out.push_back({"\\\\.\\" + (f.number != 0 ? "COM" + std::to_string(f.number) : f.name), {}});
    return out;
}

}  // namespace platform
