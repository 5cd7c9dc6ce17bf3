// The progress of one write as the command line shows it: an in-place bar
// on a terminal, a plain line every tenth otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace cli {

struct ProgressSnapshot {
    std::int32_t progress = 0;      // engine progress, 0..seq::kProgressFull
    std::int32_t blocksAcked = 0;
    std::int32_t blocksToSend = 0;  // 0 until the block loop has counted them
    std::optional<std::uint32_t> msLeft;  // unknown until the first blocks are in
};

// Time left from the block rate so far: `elapsedMs` since the block loop
// began with `acked` of `total` blocks acknowledged. Unknown before the
// first acknowledgement.
std::optional<std::uint32_t> estimateMsLeft(std::uint32_t elapsedMs, std::int32_t acked, std::int32_t total);

// "m:ss", or "--:--" when unknown.
std::string formatDuration(std::optional<std::uint32_t> ms);

// One terminal line of at most `width` characters: `label` (the log line
// still being written), a bar, the percentage, blocks and time left.
std::string formatProgressBar(const std::string& label, const ProgressSnapshot& p, int width);

// The plain form: " 40%  359/898 blocks  0:21 left".
std::string formatProgressLine(const ProgressSnapshot& p);

// The percentage the title shows: progress * 100 / seq::kProgressFull.
int percentOf(std::int32_t progress);

}  // namespace cli
