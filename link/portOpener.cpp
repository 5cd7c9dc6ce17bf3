#include "link/portOpener.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "platform/paths.h"
#include "platform/settingsFile.h"

namespace {

constexpr std::int32_t kFirstPort = 1;
constexpr std::int32_t kLastPort = 256;

using PortEntries = std::map<std::string, std::string>;

// A mapped value comes from a file anyone may have edited, so only a path
// that cannot depend on the current directory is taken as a device.
bool acceptableMapping(const std::string& value) { return value == kSimulatedPath || platform::isAbsolutePath(value); }

std::optional<std::string> entryFor(std::int32_t portNumber, const PortEntries& entries) {
    const auto it = entries.find("com" + std::to_string(portNumber));
    if (it == entries.end() || it->second.empty()) return std::nullopt;
    return it->second;
}

std::string pathFor(std::int32_t portNumber, const PortEntries& entries) {
    if (portNumber < kFirstPort || portNumber > kLastPort) return {};
    if (std::optional<std::string> mapped = entryFor(portNumber, entries))
        return acceptableMapping(*mapped) ? *mapped : std::string();
    return platform::defaultPortPath(portNumber);
}

}  // namespace

PortMap readPortMap(const std::string& settingsPath) {
    PortMap map;
    map.source = settingsPath;
    if (!settingsPath.empty()) map.entries = platform::readSection(settingsPath, "Ports");
    return map;
}

std::optional<std::string> mappedPortEntry(std::int32_t portNumber, const PortMap& map) {
    return entryFor(portNumber, map.entries);
}

std::string portPath(std::int32_t portNumber, const PortMap& map) { return pathFor(portNumber, map.entries); }

PortOpener mappedPortOpener(PortMap map, DeviceMaker make) {
    return [entries = std::move(map.entries), make = std::move(make)](std::int32_t portNumber) {
        PortTarget target;
        target.path = pathFor(portNumber, entries);
        if (target.path.empty()) {
            // Keep the refused entry visible for the error message.
            if (std::optional<std::string> raw = entryFor(portNumber, entries)) target.path = *raw;
            return target;
        }
        if (make)
            target.device = make(target.path);
        else if (target.path != kSimulatedPath)
            target.device = platform::makeSystemSerialDevice();
        return target;
    };
}

std::vector<PortListing> numberPorts(const std::vector<platform::SerialPortInfo>& present, const PortMap& map) {
    std::vector<PortListing> out;
    std::vector<std::string> targets;  // resolved path of each entry in `out`
    const PortEntries& entries = map.entries;
    for (const platform::SerialPortInfo& p : present) {
        out.push_back({p, {}, true});
        targets.push_back(platform::canonicalPath(p.path));
    }
    for (std::int32_t n = kFirstPort; n <= kLastPort; ++n) {
        const std::string path = pathFor(n, entries);
        if (path.empty()) continue;
        const std::string real = path == kSimulatedPath ? std::string() : platform::canonicalPath(path);
        bool matched = false;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const PortListing& l = out[i];
            const bool same = l.device.path == path ||
                              std::find(l.device.byIdNames.begin(), l.device.byIdNames.end(), path) !=
                                  l.device.byIdNames.end() ||
                              (!real.empty() && real == targets[i]);
            if (same) {
                out[i].portNumbers.push_back(n);
                matched = true;
            }
        }
        // An explicit entry that leads nowhere present still deserves a line;
        // the default names of absent adapters do not.
        if (!matched && entryFor(n, entries)) {
            out.push_back({{path, {}}, {n}, false});
            targets.push_back(real);
        }
    }
    return out;
}

std::vector<PortListing> listPorts(const PortMap& map) { return numberPorts(platform::listSerialPorts(), map); }
