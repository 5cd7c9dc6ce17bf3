// A firmware image held by target address.
//
// One fixed 256 KiB window holds the bytes of the held range, lowest address
// first. Every address outside the held range reads as the fill byte, so any
// address or span can be read whether or not the image covers it.
#pragma once

#include <cstdint>
#include <memory>

namespace image {

class ImageStore {
public:
    static constexpr std::int32_t kWindowBytes = 0x40000;

    ImageStore();
    ~ImageStore() = default;
    ImageStore(const ImageStore&) = delete;
    ImageStore& operator=(const ImageStore&) = delete;

    // Empties the store and sets every window byte to `fill`.
    void clear(std::uint8_t fill);
    // Lowest and highest held address; -1 when empty.
    std::int32_t lowest() const { return lowest_; }
    std::int32_t highest() const { return highest_; }
    std::uint8_t fillByte() const { return fill_; }
    // The held byte, or the fill byte for an address that is not held.
    // Inline: every reader below goes through it byte by byte.
    std::uint8_t byteAt(std::int32_t address) const {
        // Without branches, so that long reads run at memory speed. When the
        // store is empty, lowest is -1 and no address is held.
        const bool held = lowest_ >= 0 && address >= lowest_ && address <= highest_;
        const std::uint8_t b = window_[held ? static_cast<std::size_t>(address - base_) : 0];
        return held ? b : fill_;
    }
    // True when all `count` bytes from `address` read as the fill byte
    // (true for a count of 0 or less).
    bool isBlank(std::int32_t address, std::int32_t count) const;
    // Copies `count` bytes as byteAt gives them; returns `count`.
    std::int32_t copyOut(std::int32_t address, std::int32_t count, std::uint8_t* dest) const;
    // 16-bit sum of byteAt over first..last, both included; 0 when last < first.
    std::uint16_t sum(std::int32_t first, std::int32_t last) const;
    // Widens the held range to cover address..address+count-1 and returns
    // where the byte of `address` lives, or nullptr (store unchanged) for a
    // negative address, a count of 0 or less, or a span over 0x40000 bytes.
    // The pointer stays valid until the next reserve or clear.
    std::uint8_t* reserve(std::int32_t address, std::int32_t count);

private:
    std::unique_ptr<std::uint8_t[]> window_;
    std::int32_t base_ = 0;
    std::uint8_t fill_ = 0xFF;
    std::int32_t lowest_ = -1;
    std::int32_t highest_ = -1;
};

}  // namespace image
