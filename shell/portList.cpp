/*
 * Turns an operator's port text into numbers and back. Parsing splits at commas, then at the first
 * dash, and puts each end through one check, so the prefix and the range limits hold alike for "3"
 * and "COM1-COM4"; the first bad item ends the parse without a partial list.
 */
#include "shell/portList.h"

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

}  // namespace shell
