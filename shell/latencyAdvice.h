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
// takes a few milliseconds per block looks the same. So the note gives the
// figure and its cost, and blames a latency timer only where one is found
// set above the setting the fix asks for; elsewhere it names the usual
// causes.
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
// `delaysTenths` (tenths of a millisecond) in `durationMs`, for the adapter
// at `devicePath` as `found` describes it: the median and what it cost
// against acknowledgements within a millisecond, then the fix of a latency
// timer found set longer, or the usual causes where none is. None when they
// came in time or too few came to tell.
std::vector<std::string> latencyAdvice(const std::vector<std::uint32_t>& delaysTenths, std::uint32_t durationMs,
                                       const platform::AdapterLatency& found, const std::string& devicePath);

}  // namespace shell
