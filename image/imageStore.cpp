// The store keeps its bytes in one window allocated at construction. The
// window base always equals the lowest held address, so a range that grows
// downward shifts the held bytes up inside the window; a range that grows
// upward needs nothing, because the span is capped at the window size.
//
// Every reader goes through byteAt(), so an address that is not held (below,
// above, or far outside the window) reads as the fill byte wherever it is.
// Address arithmetic is done in 64 bits where a caller's address plus a count
// could pass the largest 32-bit address.
#include "image/imageStore.h"

#include <algorithm>
#include <cstring>

namespace {

// Addresses past the largest 32-bit one are never held; they read as fill.
constexpr std::int64_t kLargestAddress = INT32_MAX;

// byteAt for a 64-bit address: anything past the 32-bit range is not held.
inline std::uint8_t byteAt64(const image::ImageStore& store, std::int64_t address) {
    if (address > kLargestAddress || address < INT32_MIN) return store.fillByte();
    return store.byteAt(static_cast<std::int32_t>(address));
}

}  // namespace

image::ImageStore::ImageStore() : window_(std::make_unique<std::uint8_t[]>(kWindowBytes)) {
    base_ = 0;
    clear(0xFF);
}

void image::ImageStore::clear(std::uint8_t fill) {
    fill_ = fill;
    std::memset(window_.get(), fill, kWindowBytes);
    lowest_ = -1;
    highest_ = -1;
}

bool image::ImageStore::isBlank(std::int32_t address, std::int32_t count) const {
    for (std::int32_t i = 0; i < count; ++i)
        if (byteAt64(*this, std::int64_t{address} + i) != fill_) return false;
    return true;
}

std::int32_t image::ImageStore::copyOut(std::int32_t address, std::int32_t count, std::uint8_t* dest) const {
    for (std::int32_t i = 0; i < count; ++i) dest[i] = byteAt64(*this, std::int64_t{address} + i);
    return count;
}

std::uint16_t image::ImageStore::sum(std::int32_t first, std::int32_t last) const {
    if (last < first) return 0;
    // Summed in 32 bits and cut to 16 at the end: the same result modulo
    // 0x10000. Counting the bytes rather than comparing the address with
    // `last` keeps a last address of INT32_MAX from overflowing the loop.
    const auto count = static_cast<std::uint32_t>(std::int64_t{last} - first + 1);
    std::uint32_t total = 0;
    for (std::uint32_t i = 0; i < count; ++i) total += byteAt(static_cast<std::int32_t>(static_cast<std::uint32_t>(first) + i));
    return static_cast<std::uint16_t>(total);
}

std::uint8_t* image::ImageStore::reserve(std::int32_t address, std::int32_t count) {
    if (address < 0 || count <= 0) return nullptr;
    const std::int64_t last = std::int64_t{address} + count - 1;
    if (last > kLargestAddress) return nullptr;  // no address to hold up there

    if (lowest_ < 0 || highest_ < 0) {
        if (count > kWindowBytes) return nullptr;
        lowest_ = address;
        base_ = address;
        highest_ = static_cast<std::int32_t>(last);
        return window_.get();  // clear() left the whole window at the fill byte
    }

    const std::int32_t newLowest = std::min(lowest_, address);
    const std::int32_t newHighest = std::max<std::int32_t>(highest_, static_cast<std::int32_t>(last));
    if (std::int64_t{newHighest} - newLowest + 1 > kWindowBytes) return nullptr;

    lowest_ = newLowest;
    highest_ = newHighest;
    if (newLowest < base_) {
        // Growing downward: shift everything up by the growth; the top of the
        // window that falls off holds no held address.
        const std::int32_t shift = base_ - newLowest;
        std::memmove(window_.get() + shift, window_.get(), static_cast<std::size_t>(kWindowBytes - shift));
        std::memset(window_.get(), fill_, static_cast<std::size_t>(shift));
        base_ = newLowest;
    }
    return window_.get() + (address - base_);
}
