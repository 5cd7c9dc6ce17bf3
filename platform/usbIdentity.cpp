#include "platform/usbIdentity.h"

#include <algorithm>
#include <cctype>
#include <tuple>

namespace platform {

namespace {

constexpr char kPrefix[] = "usb:";
constexpr std::size_t kPrefixSize = sizeof kPrefix - 1;
constexpr char kForms[] = "usb:VVVV:PPPP, usb:VVVV:PPPP:SERIAL or usb::SERIAL (VVVV and PPPP four hex digits)";

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool sameText(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

bool fourHex(const std::string& s) {
    return s.size() == 4 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// A serial number in a settings file or on a command line: printable, no
// blanks, so what is written is what is compared.
bool plainSerial(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return c > ' ' && c < 0x7f; });
}

std::string serialWords(const SerialPortInfo& d) {
    return d.serial.empty() ? std::string("no serial number") : "serial " + d.serial;
}

}  // namespace

bool namesAutoPort(const std::string& text) { return sameText(text, kAutoPort); }

bool namesUsbIdentity(const std::string& text) {
    return sameText(text, kAutoPort) || (text.size() >= kPrefixSize && sameText(text.substr(0, kPrefixSize), kPrefix));
}

std::optional<UsbIdentity> parseUsbIdentity(const std::string& text, std::string& why) {
    if (sameText(text, kAutoPort)) return UsbIdentity{};
    const auto refuse = [&]() -> std::optional<UsbIdentity> {
        why = "'" + text + "' is no USB identity: write " + kForms;
        return std::nullopt;
    };
    if (!namesUsbIdentity(text)) return refuse();
    const std::string rest = text.substr(kPrefixSize);
    UsbIdentity id;
    if (!rest.empty() && rest[0] == ':') {
        id.serial = rest.substr(1);
        if (!plainSerial(id.serial)) return refuse();
        return id;
    }
    const std::size_t colon = rest.find(':');
    if (colon == std::string::npos) return refuse();
    id.vendor = lower(rest.substr(0, colon));
    const std::size_t second = rest.find(':', colon + 1);
    id.product = lower(rest.substr(colon + 1, second == std::string::npos ? std::string::npos : second - colon - 1));
    if (!fourHex(id.vendor) || !fourHex(id.product)) return refuse();
    if (second != std::string::npos) {
        id.serial = rest.substr(second + 1);
        if (!plainSerial(id.serial)) return refuse();
    }
    return id;
}

std::string identityText(const UsbIdentity& id) {
    if (id.vendor.empty() && id.serial.empty()) return kAutoPort;
    std::string t = kPrefix;
    if (!id.vendor.empty()) t += id.vendor + ":" + id.product;
    if (!id.serial.empty()) t += ":" + id.serial;
    return t;
}

bool isUsbAdapter(const SerialPortInfo& device) { return !device.usbId.empty(); }

bool fits(const UsbIdentity& id, const SerialPortInfo& device) {
    if (!isUsbAdapter(device)) return false;
    if (!id.vendor.empty() && !sameText(device.usbId, id.vendor + ":" + id.product)) return false;
    // Windows keeps serial numbers in upper case; compare as a person reads them.
    return id.serial.empty() || sameText(device.serial, id.serial);
}

std::string uniqueIdentity(const SerialPortInfo& device, const std::vector<SerialPortInfo>& present) {
    if (!isUsbAdapter(device)) return {};
    const std::string usbId = lower(device.usbId);
    const std::size_t colon = usbId.find(':');
    if (colon == std::string::npos) return {};
    UsbIdentity kind{usbId.substr(0, colon), usbId.substr(colon + 1), {}};
    UsbIdentity bySerial{{}, {}, device.serial}, both{kind.vendor, kind.product, device.serial};
    std::vector<UsbIdentity> candidates = {kind};
    if (plainSerial(device.serial)) candidates.insert(candidates.end(), {bySerial, both});
    std::stable_sort(candidates.begin(), candidates.end(), [](const UsbIdentity& a, const UsbIdentity& b) {
        return identityText(a).size() < identityText(b).size();
    });
    for (const UsbIdentity& c : candidates) {
        const auto n = std::count_if(present.begin(), present.end(), [&](const SerialPortInfo& p) { return fits(c, p); });
        if (n == 1) return identityText(c);
    }
    return {};
}

SerialStatus IdentityMatch::status(const std::string& identity) const {
    const bool anyAdapter = sameText(identity, kAutoPort);
    if (fitting.empty())
        return {SerialError::NotFound, 0,
                anyAdapter ? std::string("auto: no USB-serial adapter is present")
                           : identity + ": no USB device present has that identity"};
    if (fitting.size() == 1) return {};
    std::string list;
    for (const SerialPortInfo& d : fitting) list += (list.empty() ? "" : ", ") + d.path + " (" + serialWords(d) + ")";
    return {SerialError::Ambiguous, 0,
            identity + ": " + std::to_string(fitting.size()) +
                (anyAdapter ? " USB-serial adapters are present: " : " devices present have that identity: ") + list};
}

IdentityMatch matchIdentity(const UsbIdentity& id, const std::vector<SerialPortInfo>& present) {
    IdentityMatch m;
    for (const SerialPortInfo& d : present)
        if (fits(id, d)) m.fitting.push_back(d);
    return m;
}

std::vector<SerialPortInfo> usbAdaptersByIdentity(const std::vector<SerialPortInfo>& present) {
    std::vector<SerialPortInfo> out;
    for (const SerialPortInfo& d : present)
        if (isUsbAdapter(d)) out.push_back(d);
    std::stable_sort(out.begin(), out.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) {
        return std::make_tuple(lower(a.usbId), a.serial, a.path) < std::make_tuple(lower(b.usbId), b.serial, b.path);
    });
    return out;
}

}  // namespace platform
