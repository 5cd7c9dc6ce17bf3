#include "link/byteQueue.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr std::int32_t kCompactAfterBytes = 4096;
}

comm::ByteQueue::ByteQueue() { clear(); }

void comm::ByteQueue::clear() {
    block_ = std::make_unique<std::uint8_t[]>(1);
    block_[0] = 0;
    read_ = block_.get();
    count_ = 0;
    capacity_ = 1;
    fill_ = 0;
}

std::unique_ptr<std::uint8_t[]> comm::ByteQueue::growFor(std::int32_t n) {
    if (n <= capacity_) return nullptr;
    const std::int32_t newCapacity = n + count_ / 4;
    const std::int32_t size = std::max<std::int32_t>(newCapacity, 1);
    auto grown = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(size));
    if (count_ > 0) std::memcpy(grown.get(), read_, static_cast<std::size_t>(count_));
    std::fill(grown.get() + count_, grown.get() + size, fill_);
    std::swap(block_, grown);
    read_ = block_.get();
    capacity_ = newCapacity;
    return grown;
}

std::int32_t comm::ByteQueue::resize(std::int32_t n) {
    growFor(n);
    count_ = n;
    return n;
}

// The source may lie in this queue's own bytes (appending a copy of the
// front, say): the old block stays alive until the copy is done.
void comm::ByteQueue::append(const std::uint8_t* bytes, std::int32_t n) {
    const std::int32_t old = count_;
    const auto previous = growFor(old + n);
    count_ = old + n;
    if (n > 0) std::memmove(read_ + old, bytes, static_cast<std::size_t>(n));
}

void comm::ByteQueue::assign(const std::uint8_t* bytes, std::int32_t n) {
    const auto previous = growFor(n);
    count_ = n;
    if (n > 0) std::memmove(read_, bytes, static_cast<std::size_t>(n));
}

std::int32_t comm::ByteQueue::pop() {
    if (count_ <= 0) return -1;
    const std::int32_t b = *read_;
    ++read_;
    --capacity_;
    resize(count_ - 1);
    if (read_ - block_.get() > kCompactAfterBytes) compact();
    return b;
}

void comm::ByteQueue::compact() {
    const std::int32_t size = std::max<std::int32_t>(count_, 1);
    auto fresh = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(size));
    fresh[0] = 0;
    if (count_ > 0) std::memcpy(fresh.get(), read_, static_cast<std::size_t>(count_));
    block_ = std::move(fresh);
    read_ = block_.get();
    capacity_ = size;
}
