#include "shell/portList.h"

#include <algorithm>
#include <cctype>

#include "platform/usbIdentity.h"

namespace shell {

namespace {

constexpr std::int32_t kFirstPort = 1;
constexpr std::int32_t kLastPort = 256;

std::optional<std::int32_t> portNumber(const std::string& text) {
    const std::string s = withoutComPrefix(text);
    // The length limit keeps std::stoi() from overflowing; leading zeros pass within it, so "003"
    // is 3.
    if (s.empty() || s.size() > 3) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    const int v = std::stoi(s);
    if (v < kFirstPort || v > kLastPort) return std::nullopt;
    return v;
}

}  // namespace

std::string withoutComPrefix(const std::string& s) {
    // A bare "COM" stays whole and then fails the digit check.
    const bool com = s.size() > 3 && (s[0] == 'C' || s[0] == 'c') && (s[1] == 'O' || s[1] == 'o') &&
                     (s[2] == 'M' || s[2] == 'm');
    return com ? s.substr(3) : s;
}

std::optional<std::vector<std::int32_t>> parsePortList(const std::string& text, std::string& why) {
    std::vector<std::int32_t> ports;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = text.find(',', from);
        const std::string item = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        const std::size_t dash = item.find('-');
        const auto first = portNumber(item.substr(0, dash));
        // Only the first dash splits, so "1-2-3" leaves "2-3" as the end, which is refused.
        const auto last = dash == std::string::npos ? first : portNumber(item.substr(dash + 1));
        if (!first || !last) {
            why = comma == std::string::npos && from == 0
                      ? "invalid port number '" + text + "' (1 to 256)"
                      : "invalid port '" + item + "' in '" + text + "' (1 to 256)";
            return std::nullopt;
        }
        if (*last < *first) {
            why = "port range '" + item + "' runs backwards";
            return std::nullopt;
        }
        for (std::int32_t p = *first; p <= *last; ++p) ports.push_back(p);
        if (comma == std::string::npos) break;
        // After a trailing comma this equals the text's length, where substr() still gives an
        // empty item, so "1," is refused.
        from = comma + 1;
    }
    return ports;
}

// Order and duplicates are kept; an empty list gives "", which parsePortList() refuses.
std::string formatPortList(const std::vector<std::int32_t>& ports) {
    std::string out;
    for (std::size_t i = 0; i < ports.size();) {
        std::size_t j = i;
        while (j + 1 < ports.size() && ports[j + 1] == ports[j] + 1) ++j;
        if (!out.empty()) out += ',';
        // A run of two is written singly: {5, 6} gives "5", then the next pass adds ",6".
        if (j - i >= 2) {
            out += std::to_string(ports[i]) + "-" + std::to_string(ports[j]);
            i = j + 1;
        } else {
            out += std::to_string(ports[i]);
            ++i;
        }
    }
    return out;
}

bool namesAllPorts(const std::string& text) {
    const std::string all = kAllPorts;
    return text.size() == all.size() &&
           std::equal(text.begin(), text.end(), all.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

std::vector<AdapterPort> everyUsbAdapter(const std::vector<platform::SerialPortInfo>& present, std::string& why) {
    const std::vector<platform::SerialPortInfo> adapters = platform::usbAdaptersByIdentity(present);
    if (adapters.empty()) {
        why = "--port all: no USB-serial adapter is present";
        std::string others;
        for (const platform::SerialPortInfo& p : present) others += (others.empty() ? "" : ", ") + p.path;
        if (!others.empty()) why += " (present: " + others + ")";
        return {};
    }
    if (adapters.size() > kGangMaxPorts) {
        why = "--port all: " + std::to_string(adapters.size()) + " USB-serial adapters are present, and a gang takes " +
              std::to_string(kGangMaxPorts) + " at most: name the ports with --port";
        return {};
    }
    std::vector<AdapterPort> out;
    std::vector<bool> taken(kLastPort + 1, false);
    for (const platform::SerialPortInfo& a : adapters) {
        AdapterPort t;
        for (std::int32_t n = kFirstPort; n <= kLastPort && t.port == 0; ++n)
            if (platform::defaultPortPath(n) == a.path && !taken[static_cast<std::size_t>(n)]) t.port = n;
        const std::string identity = platform::uniqueIdentity(a, present);
        t.device = identity.empty() ? a.path : identity;
        t.label = !identity.empty() ? identity : t.port != 0 ? "COM" + std::to_string(t.port) : a.path;
        if (t.port != 0) taken[static_cast<std::size_t>(t.port)] = true;
        out.push_back(std::move(t));
    }
    // An adapter no number leads to (a CDC-ACM device on Linux) still needs
    // one for the log and the report.
    for (AdapterPort& t : out) {
        if (t.port != 0) continue;
        std::int32_t n = kFirstPort;
        while (taken[static_cast<std::size_t>(n)]) ++n;
        t.port = n;
        taken[static_cast<std::size_t>(n)] = true;
    }
    return out;
}

}  // namespace shell
