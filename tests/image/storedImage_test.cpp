#include "seq/storedImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "image/imageStore.h"
#include "seq/stored/storedImageKey.h"

namespace {

constexpr std::int32_t kBlock = 128;

TEST(StoredImageTest, DescriptorCoversTheImageRange) {
    const StoredImage& image = builtInImage();
    EXPECT_EQ(image.firstAddress, 0x10000);
    EXPECT_EQ(image.lastAddress, 0x2C0EF);
    EXPECT_NE(image.scrambled, nullptr);
}

TEST(UnscrambleTest, TwiceGivesBackTheBytes) {
    std::vector<std::uint8_t> bytes(1000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
    const auto original = bytes;
    unscramble(bytes.data(), 1000);
    EXPECT_NE(bytes, original);
    unscramble(bytes.data(), 1000);
    EXPECT_EQ(bytes, original);
    unscramble(bytes.data(), 0);  // nothing to do
    EXPECT_EQ(bytes, original);
}

// Unscrambling zeros shows the key itself. Pinned to fixed bytes: a
// changed table or a changed routine must show here, not pass because the
// test rebuilds the key the same way. Byte 27 is the sum of all 27 entries
// plus the first, modulo 256.
TEST(UnscrambleTest, KeyIsPinned) {
    constexpr std::uint8_t kFirst60[60] = {
        0x3B, 0xCC, 0x2A, 0xF1, 0x03, 0xA7, 0x14, 0x04, 0x2D, 0xB0, 0xFA, 0xD8, 0xDF, 0x94, 0xFC,
        0x18, 0x01, 0x73, 0xA9, 0x54, 0xA4, 0x71, 0x05, 0x14, 0x75, 0x2F, 0x5D, 0x98, 0x29, 0x87,
        0x4E, 0x60, 0x04, 0x71, 0x61, 0x8A, 0x0D, 0x57, 0x35, 0x3C, 0xF1, 0x59, 0x75, 0x5E, 0xD0,
        0x06, 0xB1, 0x01, 0xCE, 0x62, 0x71, 0xD2, 0x8C, 0xBA, 0xF5, 0x86, 0xE4, 0xAB, 0xBD, 0x61,
    };
    std::vector<std::uint8_t> key(stored_image::kByteCount, 0);
    unscramble(key.data(), static_cast<std::int32_t>(key.size()));
    for (std::size_t i = 0; i < 60; ++i) EXPECT_EQ(key[i], kFirst60[i]) << "byte " << i;
    EXPECT_EQ(key.back(), 0x38) << "the key over the whole image";
}

std::int32_t escapedLength(const std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>* out = nullptr) {
    std::int32_t n = 0;
    for (std::uint8_t b : bytes) {
        if (b >= 0xFA) {
            if (out) out->insert(out->end(), {0xFF, static_cast<std::uint8_t>(b & 0x0F)});
            n += 2;
        } else {
            if (out) out->push_back(b);
            n += 1;
        }
    }
    return n;
}

// The block packet as the link sends it: FE FE 00, address and data escaped,
// FD; then the whole packet escaped again.
std::vector<std::uint8_t> twiceEscapedBlock(std::int32_t address, const std::uint8_t* data) {
    std::vector<std::uint8_t> body{static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 8),
                                   static_cast<std::uint8_t>(address)};
    body.insert(body.end(), data, data + kBlock);
    std::vector<std::uint8_t> packet{0xFE, 0xFE, 0x00};
    escapedLength(body, &packet);
    packet.push_back(0xFD);
    std::vector<std::uint8_t> wire;
    escapedLength(packet, &wire);
    return wire;
}

// True when the 220-byte frame limit falls between the two bytes of a pair.
bool pairCutAt220(const std::vector<std::uint8_t>& text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == 0xFF) {
            if (i == 219 && i + 1 < text.size()) return true;
            ++i;
        }
    return false;
}

// The built-in image loaded the way the engine loads it at start-up.
class LoadedImage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        store_ = new image::ImageStore;
        const StoredImage& image = builtInImage();
        const std::int32_t count = image.lastAddress - image.firstAddress + 1;
        std::uint8_t* p = store_->reserve(image.firstAddress, count);
        ASSERT_NE(p, nullptr);
        std::memcpy(p, image.scrambled, static_cast<std::size_t>(count));
        unscramble(p, count);
    }
    static void TearDownTestSuite() {
        delete store_;
        store_ = nullptr;
    }
    static std::vector<std::uint8_t> block(std::int32_t address) {
        std::vector<std::uint8_t> b(kBlock);
        store_->copyOut(address, kBlock, b.data());
        return b;
    }
    static image::ImageStore* store_;
};
image::ImageStore* LoadedImage::store_ = nullptr;

TEST_F(LoadedImage, HoldsExactlyTheImageRange) {
    EXPECT_EQ(store_->lowest(), 0x10000);
    EXPECT_EQ(store_->highest(), 0x2C0EF);
    EXPECT_EQ(store_->byteAt(0x2C0F0), 0xFF);
    EXPECT_EQ(store_->byteAt(0xFFFF), 0xFF);
    EXPECT_TRUE(store_->isBlank(0x2C0F0, 0x10));
    EXPECT_FALSE(store_->isBlank(0x2C080, 0x70)) << "the last block is partly covered and not blank";
    EXPECT_NE(std::memcmp(builtInImage().scrambled, block(0x10000).data(), kBlock), 0) << "stored form is scrambled";
}

// Pinned: the sum the window shows at Standby and sends to the radio, and
// the number of blocks a write sends. A change to the image must show here.
TEST_F(LoadedImage, SumAndBlockCountArePinned) {
    EXPECT_EQ(store_->sum(0, 0x3FFFF), 0x977A);
    int nonBlank = 0, blankInside = 0;
    for (std::int32_t a = 0; a < 0x40000; a += kBlock) {
        const bool blank = store_->isBlank(a, kBlock);
        nonBlank += blank ? 0 : 1;
        if (blank && a >= 0x10000 && a <= 0x2C0EF) ++blankInside;
    }
    EXPECT_EQ(nonBlank, 784);
    EXPECT_EQ(blankInside, 898 - 784);
}

TEST_F(LoadedImage, LooksLikeFirmware) {
    const auto header = block(0x10100);
    EXPECT_EQ(std::memcmp(header.data(), "KT-6143R", 8), 0);
    const auto vectors = block(0x10000);
    EXPECT_EQ(vectors[4], 0x00) << "reset vector points into the first code bank";
    EXPECT_EQ(vectors[5], 0x01);
    EXPECT_TRUE(store_->isBlank(0x1C000, 0x1000)) << "erased calibration sector";
}

TEST_F(LoadedImage, ExercisesTheLinksEscapingAndFrameLimit) {
    int escapes = 0;
    std::int32_t longest = 0;
    for (std::int32_t a = 0x10000; a <= 0x2C0EF; a += kBlock) {
        const auto b = block(a);
        for (std::uint8_t x : b) escapes += x >= 0xFA ? 1 : 0;
        if (!store_->isBlank(a, kBlock))
            longest = std::max<std::int32_t>(longest, static_cast<std::int32_t>(twiceEscapedBlock(a, b.data()).size()));
    }
    EXPECT_GT(escapes, 10000) << "bytes 0xFA..0xFF in plenty";
    EXPECT_GT(longest, 300) << "some blocks need two frames by a wide margin";

    // Three blocks sit on the 220-byte frame limit. (A twice-escaped block
    // is 138 bytes plus 2 per escaped byte, so it is never 221.)
    struct Case {
        std::int32_t address;
        std::size_t length;
        bool pairCut;
    };
    for (const Case& c : {Case{0x26A00, 220, false}, Case{0x26A80, 222, false}, Case{0x26B00, 224, true}}) {
        const auto wire = twiceEscapedBlock(c.address, block(c.address).data());
        EXPECT_EQ(wire.size(), c.length) << std::hex << c.address;
        EXPECT_EQ(pairCutAt220(wire), c.pairCut) << std::hex << c.address;
    }
}

}  // namespace
