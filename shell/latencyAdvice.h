// Whether a unit's acknowledgements came late, and what to do about it.
// The meter times each one from its block's last byte on the wire; a late
// median on an adapter whose latency timer is set long is that timer
// holding the byte back, and its fix is a shorter timer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/adapterLatency.h"

namespace shell {

// What the radio itself takes to program a block is not known, so late
// acknowledgements alone do not blame the adapter: a radio whose flash
// takes a few milliseconds per block looks the same. The advice needs the
// adapter's own latency timer, found set above the setting the fix asks
// for: a timer of that many milliseconds may hold each acknowledgement
// back as long. Without one there is nothing to advise; the report line
// still carries the figure.
inline constexpr int kShortestLatencyTimerMs = 1;
// A median of this many whole milliseconds or less is not worth a note.
inline constexpr std::uint32_t kAckLatencyMarginMs = 4;
// Fewer acknowledgements than this say nothing about the adapter.
inline constexpr std::size_t kMinAcksForAdvice = 16;

// The median of `values`; nothing when empty.
std::optional<std::uint32_t> median(std::vector<std::uint32_t> values);

// Tenths of a millisecond as the report and the advice write them: "0.3",
// "16.0" (a JSON number).
std::string tenthsText(std::uint32_t tenths);

// The lines for the end of a unit whose acknowledgements came after
// `delaysTenths` (tenths of a millisecond), for the adapter at `devicePath` as `found` describes it;
// none when they came in time, too few came to tell, or the adapter has no
// latency timer found above the shortest setting.
std::vector<std::string> latencyAdvice(const std::vector<std::uint32_t>& delaysTenths, const platform::AdapterLatency& found,
                                       const std::string& devicePath);

}  // namespace shell
