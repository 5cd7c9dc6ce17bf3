// The port survey on Windows, from the registry's list of COM ports alone:
// a path is present when that list names it. Windows keeps no per-device
// group, and tells no holder of a port: only a copy of this tool, by its
// port lock, is named.
#include <windows.h>

#include <cctype>
#include <optional>
#include <string>

#include "platform/portSurvey.h"
#include "platform/win/portLock_win.h"

namespace platform {

namespace {

bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool listed(const std::string& path) {
    for (const SerialPortInfo& p : listSerialPorts())
        if (sameName(p.path, path)) return true;
    return false;
}

// A device name (\\.\COM7) is absent while the registry does not list it;
// any other path while neither it nor its folder is there.
bool nothingAt(const std::string& path) {
    if (path.rfind("\\\\.\\", 0) == 0) return !listed(path);
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    const DWORD err = GetLastError();
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
}

}  // namespace

const PortSurvey& systemPortSurvey() {
    static const PortSurvey survey{
        [] { return listSerialPorts(); },
        [](const std::string& path) { return listed(path); },
        [](const std::string& path) {
            HolderScan scan;
            if (std::optional<PortHolder> h = win::portLockHolder(path)) scan.holders.push_back(*h);
            return scan;
        },
        [](const std::string&) { return DeviceAccess{}; },
        [](const std::string& path) { return nothingAt(path); },
    };
    return survey;
}

}  // namespace platform
