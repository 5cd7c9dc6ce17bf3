// FTDI's driver keeps each adapter's settings under its FTDIBUS entry in
// the registry: "Device Parameters" holds PortName (the COM name it was
// given) and LatencyTimer (milliseconds). Device Manager changes the timer
// in the port's Advanced settings.
#include <windows.h>

#include <cctype>

#include "platform/adapterLatency.h"

namespace platform {

namespace {

constexpr char kFtdiBus[] = "SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS";

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// "COM3" from "\\.\COM3" or "COM3".
std::string portName(const std::string& devicePath) {
    const std::string p = upper(devicePath);
    return p.rfind("\\\\.\\", 0) == 0 ? p.substr(4) : p;
}

std::string subkey(HKEY key, DWORD index) {
    char name[256];
    DWORD size = sizeof name;
    if (RegEnumKeyExA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return {};
    return std::string(name, size);
}

}  // namespace

AdapterLatency adapterLatency(const std::string& devicePath) {
    AdapterLatency out;
    const std::string wanted = portName(devicePath);
    HKEY bus = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kFtdiBus, 0, KEY_READ, &bus) != ERROR_SUCCESS) return out;
    for (DWORD i = 0;; ++i) {
        const std::string device = subkey(bus, i);
        if (device.empty()) break;
        HKEY dev = nullptr;
        if (RegOpenKeyExA(bus, device.c_str(), 0, KEY_READ, &dev) != ERROR_SUCCESS) continue;
        for (DWORD j = 0;; ++j) {
            const std::string instance = subkey(dev, j);
            if (instance.empty()) break;
            const std::string params = instance + "\\Device Parameters";
            char name[64] = {};
            DWORD nameSize = sizeof name - 1;
            if (RegGetValueA(dev, params.c_str(), "PortName", RRF_RT_REG_SZ, nullptr, name, &nameSize) != ERROR_SUCCESS ||
                upper(name) != wanted)
                continue;
            DWORD ms = 0, msSize = sizeof ms;
            if (RegGetValueA(dev, params.c_str(), "LatencyTimer", RRF_RT_REG_DWORD, nullptr, &ms, &msSize) ==
                ERROR_SUCCESS) {
                out.timerMs = static_cast<int>(ms);
                out.where = std::string("HKLM\\") + kFtdiBus + "\\" + device + "\\" + params + "\\LatencyTimer";
            }
            break;
        }
        RegCloseKey(dev);
        if (out.timerMs) break;
    }
    RegCloseKey(bus);
    return out;
}

AdapterLatency adapterLatencyUnder(const std::string&, const std::string& devicePath) {
    return adapterLatency(devicePath);
}

std::string adapterLatencyFix(const AdapterLatency& found, const std::string& devicePath) {
    const std::string port = portName(devicePath);
    const std::string where =
        "in Device Manager: " + port + "'s Properties, Port Settings, Advanced, Latency Timer (msec); then "
        "unplug the adapter and plug it in again.";
    if (found.timerMs)
        return "The adapter's latency timer is " + std::to_string(*found.timerMs) + " ms (" + found.where +
               "): set it to 1 " + where;
    return "If the adapter has a latency timer (FTDI and similar), set it to 1 ms " + where;
}

}  // namespace platform
