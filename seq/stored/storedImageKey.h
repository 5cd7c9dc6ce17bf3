// Facts about the built-in image that both the tool and the generator that
// makes its stored bytes (tools/imagegen) must agree on: the address range
// and the unscramble table. Both compile the same unscramble routine
// (seq/stored/unscramble.cpp), so the stored form cannot drift from what the
// tool undoes.
#pragma once

#include <array>
#include <cstdint>

namespace stored_image {

inline constexpr std::int32_t kFirstAddress = 0x10000;
inline constexpr std::int32_t kLastAddress = 0x2C0EF;
inline constexpr std::int32_t kByteCount = kLastAddress - kFirstAddress + 1;  // 114,928

// Byte i is XORed with the sum, modulo 256, of the first i + 1 entries taken
// end to end. The entries do not sum to 0 modulo 256, so the key does not
// simply repeat every 27 bytes.
inline constexpr std::array<std::uint8_t, 27> kUnscrambleTable{
    0x3B, 0x91, 0x5E, 0xC7, 0x12, 0xA4, 0x6D, 0xF0, 0x29, 0x83, 0x4A, 0xDE, 0x07, 0xB5,
    0x68, 0x1C, 0xE9, 0x72, 0x36, 0xAB, 0x50, 0xCD, 0x94, 0x0F, 0x61, 0xBA, 0x2E,
};

}  // namespace stored_image
