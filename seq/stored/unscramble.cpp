// Shared with tools/imagegen, which scrambles the plain image with this very
// routine: XOR with a key that depends only on the position undoes itself.
#include "seq/stored/storedImageKey.h"
#include "seq/storedImage.h"

void unscramble(std::uint8_t* bytes, std::int32_t count) {
    const auto& table = stored_image::kUnscrambleTable;
    std::uint8_t s = 0;
    std::size_t k = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        s = static_cast<std::uint8_t>(s + table[k]);
        if (++k == table.size()) k = 0;
        bytes[i] ^= s;
    }
}
