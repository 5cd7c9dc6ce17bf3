// The plain (unscrambled) built-in image, laid out like the radio's
// firmware: vector table and header, code, strings, data tables and a
// trailer, with erased (0xFF) space between the areas.
#pragma once

#include <cstdint>
#include <vector>

namespace imagegen {

// One byte per address from the image's first to its last address.
// Deterministic: the same bytes on every run and every platform.
std::vector<std::uint8_t> buildPlainImage();

// Blocks laid out for the link's frame boundary (each 128 bytes, at a
// 128-byte boundary): their packet, escaped twice, is 220 bytes (one relay
// frame, the largest), 222 bytes (frames of 220 and 2) and 224 bytes with an
// escape pair cut by the 220-byte frame limit.
inline constexpr std::int32_t kBlockOneFullFrame = 0x26A00;
inline constexpr std::int32_t kBlockTwoFrames = 0x26A80;
inline constexpr std::int32_t kBlockSplitPair = 0x26B00;

// Length of a block packet (FE FE 00, address, data, FD with address and
// data escaped) after the whole packet is escaped once more.
std::int32_t twiceEscapedBlockLength(std::int32_t address, const std::uint8_t* data128);
// Whether the 220-byte frame limit falls inside an escape pair of that text.
bool pairCutAtFrameLimit(std::int32_t address, const std::uint8_t* data128);

}  // namespace imagegen
