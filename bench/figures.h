// What the write benchmarks compute from a writer's report line: the wire
// time of a write at 38400 baud plus the sequence's own pauses, and
// percentiles of the reactions measured.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

inline constexpr double kBaud = 38400.0;
inline constexpr double kBitsPerByte = 10.0;
// The sequence's own waits: two 100 ms drains, the 100 ms before the rate
// change and the 1000 ms before the first block.
inline constexpr double kFixedPausesMs = 100 + 100 + 100 + 1000;
inline constexpr std::uint8_t kBlockAck = 0xFB;

inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// A number field of a report line; 0 when it is not there.
inline std::uint64_t field(const std::string& json, const std::string& name) {
    const auto at = json.find("\"" + name + "\":");
    if (at == std::string::npos) return 0;
    const char c = json[at + name.size() + 3];
    if (c < '0' || c > '9') return 0;
    return std::stoull(json.substr(at + name.size() + 3));
}

// Host to radio, plus one reply byte for each block and the handful of
// handshake replies the other way.
inline double wireMs(double bytesSent, double blocks) {
    return (bytesSent + blocks + 10) * kBitsPerByte / kBaud * 1000.0;
}

}  // namespace bench
