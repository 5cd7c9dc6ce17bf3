#include "shell/latencyAdvice.h"

namespace shell {

std::vector<std::string> latencyAdvice(const std::vector<std::uint32_t>& delaysTenths,
                                       const platform::AdapterLatency& found, const std::string& devicePath) {
    if (delaysTenths.size() < kMinAcksForAdvice) return {};
    const std::optional<std::uint32_t> mid = median(delaysTenths);
    // Whole milliseconds against the margin, as before the figure had
    // tenths: the same links are advised.
    if (!mid || *mid / 10 <= kAckLatencyMarginMs) return {};
    if (!found.timerMs || *found.timerMs <= kShortestLatencyTimerMs) return {};
    return {"Acknowledgements came " + tenthsText(*mid) +
                " ms after each block (median): the USB adapter's latency timer holds received bytes back, "
                "which makes each write slower.",
            platform::adapterLatencyFix(found, devicePath)};
}

}  // namespace shell
