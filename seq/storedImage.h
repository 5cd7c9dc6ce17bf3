// The firmware image built into the tool: a descriptor with the first and
// last target address, the bytes in scrambled form and the 27-entry table
// that unscrambles them.
#pragma once

#include <cstdint>

struct StoredImage {
    std::int32_t firstAddress;
    std::int32_t lastAddress;
    const std::uint8_t* scrambled;  // lastAddress - firstAddress + 1 bytes
};

// The built-in image: 0x10000..0x2C0EF.
const StoredImage& builtInImage();

// Unscrambles `count` bytes in place. Byte i is XORed with the sum, modulo
// 256, of the first i + 1 table entries repeated end to end; applied to a
// plain image it produces the stored form.
void unscramble(std::uint8_t* bytes, std::int32_t count);
