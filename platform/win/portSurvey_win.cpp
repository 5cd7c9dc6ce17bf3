// The port survey on Windows, from the registry's list of COM ports alone:
// a path is present when that list names it. Windows keeps no per-device
// group, and which program holds a port is not asked here.
#include <cctype>
#include <string>

#include "platform/portSurvey.h"

namespace platform {

namespace {

bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

const PortSurvey& systemPortSurvey() {
    static const PortSurvey survey{
        [] { return listSerialPorts(); },
        [](const std::string& path) {
            for (const SerialPortInfo& p : listSerialPorts())
                if (sameName(p.path, path)) return true;
            return false;
        },
        [](const std::string&) { return HolderScan{}; },
        [](const std::string&) { return DeviceAccess{}; },
    };
    return survey;
}

}  // namespace platform
