#include "image/imageStore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <utility>
#include <vector>

namespace {

constexpr std::int32_t kWindow = image::ImageStore::kWindowBytes;

// Everything a caller can see of a store: its range and every byte of the
// address space, plus the bytes just around the top of the window.
struct View {
    std::int32_t lowest, highest;
    std::vector<std::uint8_t> bytes;
    bool operator==(const View&) const = default;
};

View viewOf(const image::ImageStore& s, std::int32_t from = 0, std::int32_t count = 2 * kWindow) {
    View v{s.lowest(), s.highest(), std::vector<std::uint8_t>(static_cast<std::size_t>(count))};
    s.copyOut(from, count, v.bytes.data());
    return v;
}

// Reserves and writes a recognisable pattern (never the fill byte 0xFF).
void fill(image::ImageStore& s, std::int32_t address, std::int32_t count) {
    std::uint8_t* p = s.reserve(address, count);
    ASSERT_NE(p, nullptr);
    for (std::int32_t i = 0; i < count; ++i) p[i] = static_cast<std::uint8_t>((address + i) % 251);
}

std::uint8_t pattern(std::int32_t address) { return static_cast<std::uint8_t>(address % 251); }

TEST(ImageStoreTest, NewStoreIsEmptyAndReadsFillEverywhere) {
    image::ImageStore s;
    EXPECT_EQ(s.lowest(), -1);
    EXPECT_EQ(s.highest(), -1);
    EXPECT_EQ(s.fillByte(), 0xFF);
    for (std::int32_t a : {INT32_MIN, -1, 0, 0x10000, 0x3FFFF, 0x40000, INT32_MAX}) EXPECT_EQ(s.byteAt(a), 0xFF) << a;
    EXPECT_EQ(s.sum(0, 0x3FFFF), 0);  // 0x40000 * 0xFF is a multiple of 0x10000
    EXPECT_TRUE(s.isBlank(0, kWindow));
}

TEST(ImageStoreTest, ReservingTheImageRangeOnAnEmptyStore) {
    image::ImageStore s;
    std::uint8_t* p = s.reserve(0x10000, 0x1C0F0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(s.lowest(), 0x10000);
    EXPECT_EQ(s.highest(), 0x2C0EF);
    EXPECT_EQ(s.byteAt(0x10000), 0xFF) << "a reserve does not write";

    std::memset(p, 0x00, 0x1C0F0);
    EXPECT_EQ(s.byteAt(0x10000), 0x00) << "the result is where 0x10000 lives";
    EXPECT_EQ(s.byteAt(0x2C0EF), 0x00);
    EXPECT_EQ(s.byteAt(0xFFFF), 0xFF);
    EXPECT_EQ(s.byteAt(0x2C0F0), 0xFF);
    EXPECT_TRUE(s.isBlank(0xFF80, 128));
    EXPECT_FALSE(s.isBlank(0xFF81, 128));
    EXPECT_TRUE(s.isBlank(0x2C0F0, 0x40000));
    EXPECT_EQ(s.reserve(0x20000, 16), p + 0x10000) << "inside the range: nothing moves";
    EXPECT_EQ(s.lowest(), 0x10000);
    EXPECT_EQ(s.highest(), 0x2C0EF);
}

TEST(ImageStoreTest, GrowingDownwardMovesTheHeldBytesAndBlanksTheNewSpace) {
    image::ImageStore s;
    fill(s, 0x20000, 0x10000);
    std::uint8_t* windowStart = s.reserve(0x20000, 1);
    std::uint8_t* p = s.reserve(0x10000, 16);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p, windowStart);
    EXPECT_EQ(s.reserve(0x20000, 1), windowStart + 0x10000) << "the old bytes sit 0x10000 further in";
    EXPECT_EQ(s.lowest(), 0x10000);
    EXPECT_EQ(s.highest(), 0x2FFFF);
    EXPECT_TRUE(s.isBlank(0x10000, 0x10000));
    for (std::int32_t a = 0x20000; a <= 0x2FFFF; ++a) ASSERT_EQ(s.byteAt(a), pattern(a)) << a;
    EXPECT_EQ(s.byteAt(0x30000), 0xFF);
}

// Spans are checked on a store that holds 0x40000..0x4FFFF, so that it can
// widen to the window's size both ways.
struct Widening {
    const char* name;
    std::int32_t address, count;
    bool accepted;
    std::int32_t lowest, highest;
};

void PrintTo(const Widening& w, std::ostream* os) { *os << w.name; }

class ImageStoreWidening : public ::testing::TestWithParam<Widening> {};

TEST_P(ImageStoreWidening, AcceptsUpToTheWindowAndRefusesWithoutChange) {
    const Widening& w = GetParam();
    image::ImageStore s;
    fill(s, 0x40000, 0x10000);
    const View before = viewOf(s);
    std::uint8_t* p = s.reserve(w.address, w.count);
    if (!w.accepted) {
        EXPECT_EQ(p, nullptr);
        EXPECT_TRUE(viewOf(s) == before) << "a refused reserve changes nothing";
        return;
    }
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(s.lowest(), w.lowest);
    EXPECT_EQ(s.highest(), w.highest);
    EXPECT_EQ(std::int64_t{s.highest()} - s.lowest() + 1, kWindow);
    for (std::int32_t a = 0x40000; a <= 0x4FFFF; ++a) ASSERT_EQ(s.byteAt(a), pattern(a)) << a;
    *p = 0x42;
    EXPECT_EQ(s.byteAt(w.address), 0x42);
    s.reserve(w.highest, 1)[0] = 0x43;  // the top of the span is writable
    EXPECT_EQ(s.byteAt(w.highest), 0x43);
}

INSTANTIATE_TEST_SUITE_P(
    Spans, ImageStoreWidening,
    ::testing::Values(Widening{"UpToExactlyTheWindow", 0x7FFFF, 1, true, 0x40000, 0x7FFFF},
                      Widening{"UpOneTooFar", 0x80000, 1, false, 0, 0},
                      Widening{"DownToExactlyTheWindow", 0x10000, 0x10, true, 0x10000, 0x4FFFF},
                      Widening{"DownOneTooFar", 0xFFFF, 0x10, false, 0, 0},
                      Widening{"BothWaysToExactlyTheWindow", 0x30000, 0x40000, true, 0x30000, 0x6FFFF},
                      Widening{"BothWaysOneTooFar", 0x2FFFF, 0x40001, false, 0, 0},
                      Widening{"CountZero", 0x48000, 0, false, 0, 0},
                      Widening{"CountNegative", 0x48000, -1, false, 0, 0},
                      Widening{"AddressNegative", -1, 16, false, 0, 0},
                      Widening{"PastTheLargestAddress", INT32_MAX, 2, false, 0, 0}),
    [](const ::testing::TestParamInfo<Widening>& info) { return info.param.name; });

TEST(ImageStoreTest, ReserveOnAnEmptyStoreTakesAtMostTheWindow) {
    image::ImageStore s;
    const std::pair<std::int32_t, std::int32_t> refused[] = {{0, 0}, {0, -5}, {-1, 1}, {0, kWindow + 1}, {INT32_MAX, 2}};
    for (auto [address, count] : refused) {
        EXPECT_EQ(s.reserve(address, count), nullptr) << address << "+" << count;
        EXPECT_EQ(s.lowest(), -1);
        EXPECT_EQ(s.highest(), -1);
    }
    ASSERT_NE(s.reserve(0, kWindow), nullptr);
    EXPECT_EQ(s.highest(), 0x3FFFF);
}

// Readers near the largest address must neither overflow nor run forever.
TEST(ImageStoreTest, ReadsAtTheTopOfTheAddressRange) {
    image::ImageStore s;
    std::uint8_t* p = s.reserve(INT32_MAX - 1, 2);
    ASSERT_NE(p, nullptr);
    p[0] = 0x01;
    p[1] = 0x02;
    EXPECT_EQ(s.byteAt(INT32_MAX), 0x02);
    EXPECT_EQ(s.sum(INT32_MAX - 1, INT32_MAX), 3);
    EXPECT_FALSE(s.isBlank(INT32_MAX, 8));
    EXPECT_TRUE(s.isBlank(INT32_MAX - 5, 4));
    std::uint8_t out[4] = {};
    EXPECT_EQ(s.copyOut(INT32_MAX - 1, 4, out), 4);
    EXPECT_EQ(out[0], 0x01);
    EXPECT_EQ(out[1], 0x02);
    EXPECT_EQ(out[2], 0xFF) << "past the largest address reads as fill";
    EXPECT_EQ(out[3], 0xFF);
}

TEST(ImageStoreTest, ReadersMixHeldBytesAndFill) {
    image::ImageStore s;
    fill(s, 0x1000, 0x100);
    std::uint8_t out[8];
    std::memset(out, 0xAA, sizeof out);
    EXPECT_EQ(s.copyOut(0xFFC, 8, out), 8);
    const std::uint8_t want[8] = {0xFF, 0xFF, 0xFF, 0xFF, pattern(0x1000), pattern(0x1001), pattern(0x1002), pattern(0x1003)};
    EXPECT_EQ(std::memcmp(out, want, 8), 0);

    std::memset(out, 0xAA, sizeof out);
    EXPECT_EQ(s.copyOut(0x1000, 0, out), 0);
    EXPECT_EQ(s.copyOut(0x1000, -3, out), -3);
    EXPECT_EQ(out[0], 0xAA) << "nothing copied";
    EXPECT_TRUE(s.isBlank(0x1000, 0));
    EXPECT_TRUE(s.isBlank(0x1000, -1));

    EXPECT_EQ(s.sum(5, 4), 0);
    for (std::int32_t a : {0x0FFF, 0x1000, 0x1080, 0x10FF, 0x1100}) EXPECT_EQ(s.sum(a, a), s.byteAt(a)) << a;
    std::uint32_t expected = 0xFF * (0x40000 - 0x100);
    for (std::int32_t a = 0x1000; a < 0x1100; ++a) expected += pattern(a);
    EXPECT_EQ(s.sum(0, 0x3FFFF), static_cast<std::uint16_t>(expected));
}

TEST(ImageStoreTest, ClearSetsTheFillAndOldBytesNeverShowThrough) {
    image::ImageStore s;
    fill(s, 0x20000, 0x100);
    s.clear(0x00);
    EXPECT_EQ(s.lowest(), -1);
    EXPECT_EQ(s.highest(), -1);
    EXPECT_EQ(s.fillByte(), 0x00);
    for (std::int32_t a : {-1, 0, 0x20000, 0x200FF, 0x3FFFF}) EXPECT_EQ(s.byteAt(a), 0x00) << a;
    EXPECT_TRUE(s.isBlank(0, kWindow));
    EXPECT_EQ(s.sum(0, 0x3FFFF), 0);

    // A new range reads as the new fill until written, wherever it lands.
    std::uint8_t* p = s.reserve(0x10000, 0x20000);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(s.isBlank(0x10000, 0x20000));
    p[0x10000] = 0x00;
    EXPECT_TRUE(s.isBlank(0x10000, 0x20000)) << "0 is the fill now";
    p[0x10001] = 0x01;
    EXPECT_FALSE(s.isBlank(0x10000, 0x20000));
    EXPECT_EQ(s.sum(0, 0x3FFFF), 1);
}

}  // namespace
