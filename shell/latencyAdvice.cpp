#include "shell/latencyAdvice.h"

#include <algorithm>

namespace shell {

std::vector<std::string> latencyAdvice(const std::vector<std::uint32_t>& delaysTenths, std::uint32_t durationMs,
                                       const platform::AdapterLatency& found, const std::string& devicePath) {
    if (delaysTenths.size() < kMinAcksForAdvice) return {};
    const std::optional<std::uint32_t> mid = median(delaysTenths);
    // Whole milliseconds against the margin, as before the figure had
    // tenths: the same links are advised.
    if (!mid || *mid / 10 <= kAckLatencyMarginMs) return {};
    // What the unit would have taken had each acknowledgement come within
    // the shortest timer's millisecond.
    std::uint64_t lateTenths = 0;
    for (std::uint32_t d : delaysTenths)
        if (d > kShortestLatencyTimerMs * 10u) lateTenths += d - kShortestLatencyTimerMs * 10u;
    const std::uint64_t saved = std::min<std::uint64_t>(lateTenths / 10, durationMs);
    const auto seconds = [](std::uint64_t ms) { return std::to_string((ms + 500) / 1000) + " s"; };
    std::vector<std::string> lines{"Acknowledgements came a median of " + tenthsText(*mid) +
                                   " ms after each block; at " + std::to_string(kShortestLatencyTimerMs) +
                                   " ms this write would have taken about " + seconds(durationMs - saved) +
                                   " instead of " + seconds(durationMs) + "."};
    if (found.timerMs && *found.timerMs > kShortestLatencyTimerMs) {
        lines.push_back("The USB adapter's latency timer holds received bytes back, which makes each write slower.");
        lines.push_back(platform::adapterLatencyFix(found, devicePath));
    } else {
        // Nothing found to shorten: the radio may take that long itself, or
        // something between the adapter and this program holds the bytes.
        lines.push_back("The usual causes: a USB adapter's latency timer (FTDI adapters hold received bytes back "
                        "16 ms by default), a USB hub between the adapter and the computer, or a virtual "
                        "machine's USB pass-through; see troubleshooting.md.");
    }
    return lines;
}

}  // namespace shell
