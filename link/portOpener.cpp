#include "link/portOpener.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/paths.h"
#include "platform/settings_file.h"

namespace {

constexpr std::int32_t kFirstPort = 1;
constexpr std::int32_t kLastPort = 256;
constexpr const char* kSimPath = "sim";

std::string portKey(std::int32_t portNumber) { return "COM" + std::to_string(portNumber); }

// A mapped value comes from a file anyone may have edited, so only a path
// that cannot depend on the current directory is taken as a device.
bool acceptableMapping(const std::string& value) { return value == kSimPath || platform::isAbsolutePath(value); }

}  // namespace

std::optional<std::string> mappedPortEntry(std::int32_t portNumber, const std::string& settingsPath) {
    if (settingsPath.empty()) return std::nullopt;
    std::optional<std::string> value = platform::readSetting(settingsPath, "Ports", portKey(portNumber));
    if (value && value->empty()) return std::nullopt;
    return value;
}

std::string portPath(std::int32_t portNumber, const std::string& settingsPath) {
    if (portNumber < kFirstPort || portNumber > kLastPort) return {};
    if (std::optional<std::string> mapped = mappedPortEntry(portNumber, settingsPath))
        return acceptableMapping(*mapped) ? *mapped : std::string();
    return platform::defaultPortPath(portNumber);
}

PortOpener mappedPortOpener(std::string settingsPath, DeviceMaker make) {
    return [settingsPath = std::move(settingsPath), make = std::move(make)](std::int32_t portNumber) {
        PortTarget target;
        target.path = portPath(portNumber, settingsPath);
        if (target.path.empty()) {
            // Keep the refused entry visible for the error message.
            if (std::optional<std::string> raw = mappedPortEntry(portNumber, settingsPath)) target.path = *raw;
            return target;
        }
        if (make)
            target.device = make(target.path);
        else if (target.path != kSimPath)
            target.device = platform::makeSystemSerialDevice();
        return target;
    };
}

std::vector<PortListing> numberPorts(const std::vector<platform::SerialPortInfo>& present,
                                     const std::string& settingsPath) {
    std::vector<PortListing> out;
    std::vector<std::string> targets;  // resolved path of each entry in `out`
    for (const platform::SerialPortInfo& p : present) {
        out.push_back({p, {}, true});
        targets.push_back(platform::canonicalPath(p.path));
    }
    for (std::int32_t n = kFirstPort; n <= kLastPort; ++n) {
        const std::string path = portPath(n, settingsPath);
        if (path.empty()) continue;
        const std::string real = path == kSimPath ? std::string() : platform::canonicalPath(path);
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
        if (!matched && mappedPortEntry(n, settingsPath)) {
            out.push_back({{path, {}}, {n}, false});
            targets.push_back(real);
        }
    }
    return out;
}

std::vector<PortListing> listPorts(const std::string& settingsPath) {
    return numberPorts(platform::listSerialPorts(), settingsPath);
}
