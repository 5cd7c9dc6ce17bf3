#include "platform/hardwareId.h"

#include <cctype>

namespace platform {

namespace {

// The four hex digits after `tag` ("VID_"), lower-cased; empty when absent.
std::string hexAfter(const std::string& id, const char* tag) {
    std::string upper;
    for (char c : id) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::size_t at = upper.find(tag);
    if (at == std::string::npos) return {};
    const std::size_t from = at + std::char_traits<char>::length(tag);
    if (from + 4 > id.size()) return {};
    std::string out;
    for (std::size_t i = from; i < from + 4; ++i) {
        const unsigned char c = static_cast<unsigned char>(id[i]);
        if (!std::isxdigit(c)) return {};
        out += static_cast<char>(std::tolower(c));
    }
    return out;
}

}  // namespace

std::string usbIdFromHardwareId(const std::string& hardwareId) {
    const std::string vendor = hexAfter(hardwareId, "VID_"), product = hexAfter(hardwareId, "PID_");
    return vendor.empty() || product.empty() ? std::string() : vendor + ":" + product;
}

namespace {

std::string upper(const std::string& s) {
    std::string out;
    for (char c : s) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

bool isUsbDeviceInstance(const std::string& instanceId) {
    const std::string id = upper(instanceId);
    return id.rfind("USB\\", 0) == 0 && id.find("&MI_") == std::string::npos && !usbIdFromHardwareId(id).empty();
}

std::string usbSerialFromInstanceId(const std::string& instanceId) {
    if (!isUsbDeviceInstance(instanceId)) return {};
    const std::size_t slash = instanceId.rfind('\\');
    if (slash == std::string::npos || slash < 4) return {};
    const std::string last = instanceId.substr(slash + 1);
    if (last.empty() || last.find('&') != std::string::npos) return {};
    return last;
}

}  // namespace platform
