#include "shell/latencyAdvice.h"

#include <algorithm>

namespace shell {

std::optional<std::uint32_t> medianMs(std::vector<std::uint32_t> ms) {
    if (ms.empty()) return std::nullopt;
    const auto mid = ms.begin() + static_cast<std::ptrdiff_t>(ms.size() / 2);
    std::nth_element(ms.begin(), mid, ms.end());
    return *mid;
}

std::vector<std::string> latencyAdvice(const std::vector<std::uint32_t>& delaysMs, const platform::AdapterLatency& found,
                                       const std::string& devicePath) {
    if (delaysMs.size() < kMinAcksForAdvice) return {};
    const std::optional<std::uint32_t> median = medianMs(delaysMs);
    if (!median || *median <= kAckLatencyMarginMs) return {};
    if (!found.timerMs || *found.timerMs <= kShortestLatencyTimerMs) return {};
    return {"Acknowledgements came " + std::to_string(*median) +
                " ms after each block (median): the USB adapter's latency timer holds received bytes back, "
                "which makes each write slower.",
            platform::adapterLatencyFix(found, devicePath)};
}

}  // namespace shell
