#include "link/portOpener.h"

#include <string>
#include <utility>

#include "platform/settings_file.h"

namespace {

constexpr std::int32_t kFirstPort = 1;
constexpr std::int32_t kLastPort = 256;
constexpr const char* kSimPath = "sim";

std::string portKey(std::int32_t portNumber) { return "COM" + std::to_string(portNumber); }

// A mapped value comes from a file anyone may have edited, so only a path
// that cannot depend on the current directory is taken as a device.
bool acceptableMapping(const std::string& value) { return value == kSimPath || (!value.empty() && value.front() == '/'); }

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
    return "/dev/ttyUSB" + std::to_string(portNumber - 1);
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
