#include "link/byteQueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <numeric>
#include <vector>

namespace {

std::vector<std::uint8_t> held(const comm::ByteQueue& q) { return {q.data(), q.data() + q.count()}; }

std::vector<std::uint8_t> counting(std::size_t n, std::uint8_t from = 0) {
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), from);
    return v;
}

TEST(ByteQueueTest, NewQueueIsEmptyWithOneByteOfRoom) {
    comm::ByteQueue q;
    EXPECT_EQ(q.count(), 0);
    EXPECT_EQ(q.capacity(), 1);
    EXPECT_EQ(q.pop(), -1);
    EXPECT_EQ(q.count(), 0);
    EXPECT_EQ(q.capacity(), 1);
}

TEST(ByteQueueTest, GrowsByAQuarterOfTheHeldCountAndGrownSpaceReadsZero) {
    comm::ByteQueue q;
    const auto bytes = counting(13, 0xF0);
    q.append(bytes.data(), 13);
    EXPECT_EQ(q.capacity(), 13);
    q.append(bytes.data(), 13);
    EXPECT_EQ(q.capacity(), 29);  // 26 + 13 / 4

    const std::uint8_t* block = q.data();
    const std::uint8_t one = 0x5A;
    q.append(&one, 1);
    EXPECT_EQ(q.capacity(), 29);
    EXPECT_EQ(q.data(), block) << "one more byte fits without a new block";

    EXPECT_EQ(q.resize(29), 29);
    std::vector<std::uint8_t> want = bytes;
    want.insert(want.end(), bytes.begin(), bytes.end());
    want.insert(want.end(), {0x5A, 0x00, 0x00});
    EXPECT_EQ(held(q), want);
}

TEST(ByteQueueTest, PopReturnsBytesInOrderAndHighBytesAsPositive) {
    comm::ByteQueue q;
    const std::uint8_t bytes[] = {0xFF, 0x00, 0x80, 0x7F};
    q.append(bytes, 4);
    EXPECT_EQ(q.pop(), 255);
    EXPECT_EQ(q.pop(), 0);
    EXPECT_EQ(q.pop(), 128);
    EXPECT_EQ(q.pop(), 127);
    EXPECT_EQ(q.pop(), -1);
    EXPECT_EQ(q.count(), 0);
}

TEST(ByteQueueTest, CompactsOnceMoreThan4096BytesArePopped) {
    comm::ByteQueue q;
    std::vector<std::uint8_t> bytes(5000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    q.append(bytes.data(), 5000);
    ASSERT_EQ(q.capacity(), 5000);

    for (std::size_t i = 0; i < 4096; ++i) ASSERT_EQ(q.pop(), bytes[i]) << "pop " << i + 1;
    EXPECT_EQ(q.count(), 904);
    EXPECT_EQ(q.capacity(), 904);
    const std::uint8_t* beforeCompaction = q.data();

    EXPECT_EQ(q.pop(), bytes[4096]);  // the 4097th pop
    EXPECT_EQ(q.count(), 903);
    EXPECT_EQ(q.capacity(), 903);
    EXPECT_NE(q.data(), beforeCompaction);

    for (std::size_t i = 4097; i < bytes.size(); ++i) ASSERT_EQ(q.pop(), bytes[i]) << "pop " << i + 1;
    EXPECT_EQ(q.pop(), -1);
}

TEST(ByteQueueTest, EmptyingByResizeKeepsTheBlockAndItsBytes) {
    comm::ByteQueue q;
    const auto bytes = counting(12, 1);
    q.append(bytes.data(), 12);
    const std::uint8_t* block = q.data();
    EXPECT_EQ(q.resize(0), 0);
    EXPECT_EQ(q.pop(), -1);
    EXPECT_EQ(q.resize(10), 10);
    EXPECT_EQ(q.data(), block);
    EXPECT_EQ(held(q), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 10));
}

TEST(ByteQueueTest, ClearGivesTheStorageBack) {
    comm::ByteQueue q;
    const auto bytes = counting(100);
    q.append(bytes.data(), 100);
    q.clear();
    EXPECT_EQ(q.count(), 0);
    EXPECT_EQ(q.capacity(), 1);
    EXPECT_EQ(q.pop(), -1);
}

// The pump drops what the driver took with assign(data + k, count - k).
TEST(ByteQueueTest, AssignFromItsOwnBytesDropsTheFrontInPlace) {
    comm::ByteQueue q;
    const auto bytes = counting(20, 0xF5);
    q.append(bytes.data(), 20);
    const std::uint8_t* block = q.data();
    const std::int32_t capacity = q.capacity();

    q.assign(q.data() + 3, q.count() - 3);
    EXPECT_EQ(q.data(), block);
    EXPECT_EQ(q.capacity(), capacity);
    EXPECT_EQ(held(q), std::vector<std::uint8_t>(bytes.begin() + 3, bytes.end()));
}

// A copy of the queue's own bytes that forces growth must read them before
// the old block goes.
TEST(ByteQueueTest, AppendingItsOwnBytesThroughAGrowthCopiesThemIntact) {
    comm::ByteQueue q;
    const auto bytes = counting(40, 0x30);
    q.append(bytes.data(), 40);
    q.append(q.data(), q.count());
    std::vector<std::uint8_t> want = bytes;
    want.insert(want.end(), bytes.begin(), bytes.end());
    EXPECT_EQ(held(q), want);
}

// Long mixed use against a plain model: appends of every size, pops across
// several compactions, emptying and dropping the front as the pump does.
TEST(ByteQueueTest, BehavesAsAFifoOverLongMixedUse) {
    comm::ByteQueue q;
    std::deque<std::uint8_t> model;
    std::uint32_t seed = 12345;
    auto rand = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    std::uint8_t next = 0;
    for (int round = 0; round < 4000; ++round) {
        const std::uint32_t op = rand(100);
        if (op < 40) {
            std::vector<std::uint8_t> chunk(rand(300));
            for (auto& b : chunk) b = next++;
            q.append(chunk.data(), static_cast<std::int32_t>(chunk.size()));
            model.insert(model.end(), chunk.begin(), chunk.end());
        } else if (op < 90) {
            for (std::uint32_t n = rand(400); n > 0; --n) {
                const std::int32_t want = model.empty() ? -1 : model.front();
                ASSERT_EQ(q.pop(), want) << "round " << round;
                if (!model.empty()) model.pop_front();
            }
        } else if (op < 98 && !model.empty()) {
            const auto k = static_cast<std::int32_t>(rand(static_cast<std::uint32_t>(model.size()) + 1));
            q.assign(q.data() + k, q.count() - k);
            model.erase(model.begin(), model.begin() + k);
        } else {
            q.resize(0);
            model.clear();
        }
        ASSERT_EQ(q.count(), static_cast<std::int32_t>(model.size()));
        ASSERT_LE(q.count(), q.capacity());
        ASSERT_TRUE(std::equal(model.begin(), model.end(), q.data())) << "round " << round;
    }
}

}  // namespace
