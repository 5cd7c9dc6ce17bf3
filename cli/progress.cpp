/*
 * Turns the counters of a write into text: a percentage, an estimate of the time left, and a bar
 * fitted to the terminal's width. figures() builds the numeric part for both the plain line and
 * the bar, and the bar calls it a second time with the widest values to reserve their room.
 */
#include "cli/progress.h"

#include <algorithm>
#include <cstdio>

#include "seq/states.h"

namespace cli {

namespace {
using seq::kProgressFull;
constexpr int kBarCellsMax = 30;
constexpr int kBarCellsMin = 10;
}  // namespace

int percentOf(std::int32_t progress) {
    if (progress < 0) progress = 0;
    if (progress > kProgressFull) progress = kProgressFull;
    return progress * 100 / kProgressFull;
}

// Assumes the rest goes at the average pace so far: 20 of 100 blocks in 10000 ms give 10000 * 80 /
// 20 = 40000 ms. Before the first acknowledged block there is no pace, hence no estimate.
std::optional<std::uint32_t> estimateMsLeft(std::uint32_t elapsedMs, std::int32_t acked, std::int32_t total) {
    if (acked <= 0 || total <= 0) return std::nullopt;
    if (acked >= total) return 0u;
    const auto left = static_cast<std::uint64_t>(elapsedMs) * static_cast<std::uint64_t>(total - acked) /
                      static_cast<std::uint64_t>(acked);
    return static_cast<std::uint32_t>(left > 0xFFFFFFFFu ? 0xFFFFFFFFu : left);
}

std::string formatDuration(std::optional<std::uint32_t> ms) {
    if (!ms) return "--:--";
    const std::uint32_t s = (*ms + 999) / 1000;  // round up: "0:00 left" only at the very end
    char out[24];
    std::snprintf(out, sizeof out, "%u:%02u", s / 60, s % 60);
    return out;
}

namespace {
std::string figures(const ProgressSnapshot& p) {
    char out[96];
    if (p.blocksToSend > 0)
        std::snprintf(out, sizeof out, "%3d%%  %d/%d blocks  %s left", percentOf(p.progress),
                      static_cast<int>(p.blocksAcked), static_cast<int>(p.blocksToSend),
                      formatDuration(p.msLeft).c_str());
    else
        std::snprintf(out, sizeof out, "%3d%%", percentOf(p.progress));
    return out;
}
}  // namespace

std::string formatProgressLine(const ProgressSnapshot& p) { return figures(p); }

std::string formatProgressBar(const std::string& label, const ProgressSnapshot& p, int width) {
    if (width < 1) return "";
    const std::string tail = figures(p);
    const auto w = static_cast<std::size_t>(width);
    // Room for the bar: what the label and the widest figures of this write
    // leave, so the bar keeps its length while the figures change.
    ProgressSnapshot widest = p;
    widest.progress = kProgressFull;
    widest.blocksAcked = p.blocksToSend;
    // Formats as "59:59", as wide as the "--:--" shown while there is no estimate.
    widest.msLeft = 3599000u;
    const std::size_t fixed = std::max(tail.size(), figures(widest).size()) + 4;  // " [" "] " around the cells
    int cells = kBarCellsMax;
    if (label.size() + fixed + static_cast<std::size_t>(cells) > w) {
        // Signed, as the label and figures alone may exceed the width. With width 60, a label of 4
        // and 36 reserved, 20 cells remain.
        const long room = static_cast<long>(w) - static_cast<long>(label.size() + fixed);
        cells = room < kBarCellsMin ? kBarCellsMin : static_cast<int>(room);
    }
    // Progress is held within 0 and kProgressFull, so the count of empty cells below cannot go
    // negative.
    const int filled = static_cast<int>(static_cast<long>(cells) * (p.progress < 0 ? 0 : p.progress > kProgressFull ? kProgressFull : p.progress) / kProgressFull);
    std::string bar = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                      std::string(static_cast<std::size_t>(cells - filled), '.') + "]";
    std::string line = label.empty() ? bar + " " + tail : label + " " + bar + " " + tail;
    if (line.size() > w) {
        // A narrow terminal: keep the figures, drop the label first, then cut.
        line = bar + " " + tail;
        if (line.size() > w) line = tail.size() <= w ? tail : tail.substr(0, w);
    }
    return line;
}

}  // namespace cli
