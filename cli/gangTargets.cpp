#include "cli/gangTargets.h"

#include <algorithm>
#include <map>

#include "platform/printable.h"
#include "shell/ports.h"

namespace cli {

bool isSimulatedDevice(const std::string& device, std::string* faults) {
    const std::string sim = kSimulatedPath;
    if (device == sim) {
        if (faults) faults->clear();
        return true;
    }
    if (device.size() > sim.size() && device.compare(0, sim.size(), sim) == 0 && device[sim.size()] == ':') {
        if (faults) *faults = device.substr(sim.size() + 1);
        return true;
    }
    return false;
}

std::optional<std::vector<std::int32_t>> parsePortList(const std::string& text, std::string& why) {
    auto ports = shell::parsePortList(text, why);
    // A path, a device name or any other word is no number at all: the
    // user meant a device.
    if (!ports && shell::withoutComPrefix(text).find_first_not_of("0123456789-,") != std::string::npos)
        why += "; to open a device by its name or path, use --device " + text;
    return ports;
}

std::vector<GangTarget> resolveTargets(const Options& o, std::int32_t defaultPort, std::string& why) {
    std::vector<GangTarget> out;
    const auto fail = [&](std::string w) {
        why = std::move(w);
        out.clear();
        return out;
    };
    const std::size_t ports = o.ports.size(), devices = o.devices.size();
    if (ports > kGangMaxPorts || devices > kGangMaxPorts)
        return fail("at most " + std::to_string(kGangMaxPorts) + " ports in one run (" +
                    std::to_string(std::max(ports, devices)) + " given)");
    {
        std::vector<std::int32_t> sorted = o.ports;
        std::sort(sorted.begin(), sorted.end());
        const auto dup = std::adjacent_find(sorted.begin(), sorted.end());
        if (dup != sorted.end()) return fail("port " + std::to_string(*dup) + " is named twice");
    }

    // One simulated --device (or --simulate) stands for every port.
    const bool oneSimForAll = o.simulate || (devices == 1 && isSimulatedDevice(o.devices[0]) && ports > 1);
    if (!oneSimForAll && ports > 1 && devices > 0 && devices != ports)
        return fail(std::to_string(ports) + " ports but " + std::to_string(devices) +
                    (devices == 1 ? " device" : " devices") + ": give one --device per port, or --device sim for all");

    const auto add = [&](std::int32_t port, const std::string& device) {
        GangTarget t;
        t.port = port;
        std::string faults;
        if (o.simulate) {
            t.simulated = true;
            t.faults = o.faults;
        } else if (isSimulatedDevice(device, &faults)) {
            t.simulated = true;
            t.faults = faults;
        }
        t.device = t.simulated ? std::string(kSimulatedPath) : device;
        out.push_back(std::move(t));
    };
    if (ports == 0 && devices == 0) {
        add(defaultPort, "");
    } else if (ports == 0) {
        for (const std::string& d : o.devices) add(defaultPort, d);
    } else {
        for (std::size_t i = 0; i < ports; ++i)
            add(o.ports[i], oneSimForAll ? (devices ? o.devices[0] : "") : devices ? o.devices[i] : "");
    }

    // Labels: the COM number when the run names ports, else the device;
    // a device named more than once gets its place among them.
    std::map<std::string, int> seen, uses;
    for (GangTarget& t : out) {
        // A device's name shows in every line of its port: never raw.
        t.label = ports == 0 && devices > 0 ? platform::printable(t.device) : "COM" + std::to_string(t.port);
        ++uses[t.label];
    }
    for (GangTarget& t : out)
        if (uses[t.label] > 1) t.label += "#" + std::to_string(++seen[t.label]);
    return out;
}

std::vector<GangTarget> allAdapterTargets(const std::vector<platform::SerialPortInfo>& present, std::string& why) {
    std::vector<GangTarget> out;
    for (const shell::AdapterPort& a : shell::everyUsbAdapter(present, why)) {
        GangTarget t;
        t.port = a.port;
        t.device = a.device;
        t.label = a.label;
        out.push_back(std::move(t));
    }
    return out;
}

std::string checkTargetFaults(const std::vector<GangTarget>& targets) {
    for (const GangTarget& t : targets) {
        if (!t.simulated) continue;
        const std::string bad = shell::checkFaults(t.faults);
        if (!bad.empty()) return t.label + ": " + bad;
    }
    return "";
}

}  // namespace cli
