// What a whole write of the built-in image is measured against: the wire
// time of its bytes at 38400 baud (10 bits a byte) and the sequence's own
// waits (two 100 ms drains, the 100 ms before the rate change and the
// 1000 ms before the first block).
#pragma once

#include <cstdint>
#include <string>

namespace bench {

inline constexpr double kBaud = 38400.0;
inline constexpr double kBitsPerByte = 10.0;
inline constexpr double kFixedPausesMs = 100 + 100 + 100 + 1000;
// The radio's replies besides one acknowledgement a block.
inline constexpr double kHandshakeReplies = 10;

// The host's bytes one way, an acknowledgement a block and the handshake's
// replies the other.
inline double wireMs(double bytesSent, double blocks) {
    return (bytesSent + blocks + kHandshakeReplies) * kBitsPerByte / kBaud * 1000.0;
}

// A whole-number field of a JSON report line; 0 when it is absent or null.
inline std::uint64_t field(const std::string& json, const std::string& name) {
    const auto at = json.find("\"" + name + "\":");
    if (at == std::string::npos) return 0;
    const std::size_t from = at + name.size() + 3;
    if (from >= json.size() || json[from] < '0' || json[from] > '9') return 0;
    return std::stoull(json.substr(from));
}

}  // namespace bench
