// Whether a unit's acknowledgements came late, and what to do about it.
// The meter times each one from its block's last byte on the wire; a
// median well above what the radio takes itself is the USB adapter holding
// the byte back, and its fix is the adapter's latency timer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/adapter_latency.h"

namespace cli {

// What the radio itself takes from a block's last byte to its
// acknowledgement: it answers at once (as the simulated radio models it).
inline constexpr std::uint32_t kRadioAckMs = 0;
// How far above that the median may lie before the unit's end says so.
inline constexpr std::uint32_t kAckLatencyMarginMs = 4;
// Fewer acknowledgements than this say nothing about the adapter.
inline constexpr std::size_t kMinAcksForAdvice = 16;

// The median of `ms`; nothing when empty.
std::optional<std::uint32_t> medianMs(std::vector<std::uint32_t> ms);

// The lines for the end of a unit whose acknowledgements came after
// `delaysMs`, for the adapter at `devicePath` as `found` describes it;
// none when they came in time (or too few came to tell).
std::vector<std::string> latencyAdvice(const std::vector<std::uint32_t>& delaysMs, const platform::AdapterLatency& found,
                                       const std::string& devicePath);

}  // namespace cli
