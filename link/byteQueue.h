// A growable first-in, first-out byte queue in one contiguous block.
//
// Bytes are appended at the back and popped at the front; popping only moves
// the read position, and the consumed space is reclaimed by one copy once
// more than 4096 bytes have been popped (or when the block grows). The held
// bytes can always be read as one run from data().
#pragma once

#include <cstdint>
#include <memory>

namespace comm {

class ByteQueue {
public:
    ByteQueue();
    ~ByteQueue() = default;
    ByteQueue(const ByteQueue&) = delete;
    ByteQueue& operator=(const ByteQueue&) = delete;

    // Frees the storage and starts again with a block of 1 byte.
    void clear();
    // Sets the count to n (0 or more), growing the block to n plus a quarter
    // of the old count when n exceeds the capacity. Grown space reads as 0;
    // space within the capacity keeps whatever it held. Returns n.
    std::int32_t resize(std::int32_t n);
    std::int32_t count() const { return count_; }
    std::int32_t capacity() const { return capacity_; }
    // The first held byte. Valid until the next clear, growing resize or
    // compacting pop.
    std::uint8_t* data() { return read_; }
    const std::uint8_t* data() const { return read_; }
    void append(const std::uint8_t* bytes, std::int32_t n);
    // Replaces the contents with n bytes, which may lie inside this queue as
    // long as n does not exceed the capacity.
    void assign(const std::uint8_t* bytes, std::int32_t n);
    // Removes and returns the first byte (0..255), or -1 when empty.
    std::int32_t pop();
    // Moves the held bytes into a fresh block of exactly their size.
    void compact();

private:
    // Grows the block when n exceeds the capacity and hands back the old
    // block, so that a copy whose source lies in it can finish first.
    std::unique_ptr<std::uint8_t[]> growFor(std::int32_t n);

    std::unique_ptr<std::uint8_t[]> block_;
    std::uint8_t* read_ = nullptr;
    std::int32_t count_ = 0;
    std::int32_t capacity_ = 0;
    std::uint8_t fill_ = 0;
};

}  // namespace comm
