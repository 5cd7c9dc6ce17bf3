#include "link/portOpener.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "platform/paths.h"
#include "platform/settingsFile.h"
#include "platform/usbIdentity.h"

namespace {

constexpr std::int32_t kFirstPort = 1;
constexpr std::int32_t kLastPort = 256;

using PortEntries = std::map<std::string, std::string>;

bool wellFormedIdentity(const std::string& value) {
    std::string why;
    return platform::namesUsbIdentity(value) && platform::parseUsbIdentity(value, why).has_value();
}

// A mapped value comes from a file anyone may have edited, so only a path
// that cannot depend on the current directory is taken as a device.
bool acceptableMapping(const std::string& value) {
    return value == kSimulatedPath || platform::isAbsolutePath(value) || wellFormedIdentity(value);
}

std::vector<platform::SerialPortInfo> presentNow(const PresentDevices& present) {
    return present ? present() : platform::listSerialPorts();
}

std::optional<std::string> entryFor(std::int32_t portNumber, const PortEntries& entries) {
    const auto it = entries.find("com" + std::to_string(portNumber));
    // An entry with an empty value counts as absent, so the number falls back to the system's
    // default name.
    if (it == entries.end() || it->second.empty()) return std::nullopt;
    return it->second;
}

std::string pathFor(std::int32_t portNumber, const PortEntries& entries) {
    if (portNumber < kFirstPort || portNumber > kLastPort) return {};
    // A refused entry yields an empty path and does not fall back to the default name.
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

PortTarget resolvePortPath(const std::string& path, const PresentDevices& present) {
    PortTarget target;
    target.path = path;
    std::string why;
    const std::optional<platform::UsbIdentity> id =
        platform::namesUsbIdentity(path) ? platform::parseUsbIdentity(path, why) : std::nullopt;
    if (!id) return target;
    target.identity = path;
    const platform::IdentityMatch match = platform::matchIdentity(*id, presentNow(present));
    target.why = match.status(path);
    if (target.why.ok()) target.path = match.path();
    return target;
}

PortOpener mappedPortOpener(PortMap map, DeviceMaker make, PresentDevices present) {
    return [entries = std::move(map.entries), make = std::move(make), present = std::move(present)](std::int32_t portNumber) {
        PortTarget target = resolvePortPath(pathFor(portNumber, entries), present);
        if (target.path.empty()) {
            // Keep the refused entry visible for the error message.
            if (std::optional<std::string> raw = entryFor(portNumber, entries)) target.path = *raw;
            return target;
        }
        if (!target.why.ok()) return target;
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
        out.emplace_back(p, std::vector<std::int32_t>{}, true);
        out.back().identity = platform::uniqueIdentity(p, present);
        targets.push_back(platform::canonicalPath(p.path));
    }
    for (std::int32_t n = kFirstPort; n <= kLastPort; ++n) {
        const std::string path = pathFor(n, entries);
        if (path.empty()) continue;
        if (wellFormedIdentity(path)) {
            std::string why;
            const platform::IdentityMatch m = platform::matchIdentity(*platform::parseUsbIdentity(path, why), present);
            if (m.fitting.size() == 1) {
                for (PortListing& l : out)
                    if (l.present && l.device.path == m.path()) l.portNumbers.push_back(n);
                continue;
            }
            // Nothing to number: say that the entry leads nowhere, or to
            // more than one device.
            PortListing entry({path, {}}, {n}, false);
            for (const platform::SerialPortInfo& d : m.fitting) entry.fitting.push_back(d.path);
            out.push_back(std::move(entry));
            targets.push_back({});
            continue;
        }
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
            out.emplace_back(platform::SerialPortInfo{path, {}}, std::vector<std::int32_t>{n}, false);
            targets.push_back(real);
        }
    }
    // The number a mapping line offers: one that reaches the device now,
    // else the lowest that no entry and no device present holds.
    std::int32_t spare = kFirstPort;
    const auto taken = [&](std::int32_t n) {
        if (entryFor(n, entries)) return true;
        const std::string path = pathFor(n, entries);
        return std::any_of(present.begin(), present.end(), [&](const platform::SerialPortInfo& p) { return p.path == path; });
    };
    for (PortListing& l : out) {
        if (l.identity.empty()) continue;
        std::int32_t n = 0;
        if (!l.portNumbers.empty()) {
            n = l.portNumbers.front();
        } else {
            while (spare <= kLastPort && taken(spare)) ++spare;
            if (spare > kLastPort) continue;
            n = spare++;
        }
        l.portsLine = "COM" + std::to_string(n) + "=" + l.identity;
    }
    return out;
}

std::vector<PortListing> listPorts(const PortMap& map) { return numberPorts(platform::listSerialPorts(), map); }
