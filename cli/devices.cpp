#include "cli/devices.h"

#include "link/portOpener.h"
#include "shell/ports.h"

namespace cli {

std::string formatPortList(const std::vector<PortListing>& ports) {
    if (ports.empty()) return "No serial devices found.\n";
    std::string out;
    for (const PortListing& p : ports) {
        std::string com;
        for (std::int32_t n : p.portNumbers) com += (com.empty() ? "COM" : ", COM") + std::to_string(n);
        if (com.empty()) com = "-";
        out += com + "\t" + p.device.path;
        if (p.device.path == shell::kSimulatedPath)
            out += " (the simulated radio)";
        else if (!p.present)
            out += " (not present)";
        out += "\n";
        for (const std::string& id : p.device.byIdNames) out += "\t  " + id + "\n";
    }
    return out;
}

int printPortList(const std::string& settingsPath, std::ostream& out, std::ostream& err) {
    (void)err;  // the listing itself cannot fail: an unreadable /dev is an empty one
    out << formatPortList(listPorts(readPortMap(settingsPath)));
    out.flush();
    return 0;
}

}  // namespace cli
