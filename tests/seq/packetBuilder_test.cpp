#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "seq/packetBuilder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes escaped(const Bytes& in) {
    Bytes out(in.size() * 2 + 1);
    const auto n = seq::PacketBuilder::escape(out.data(), in.data(), static_cast<std::int32_t>(in.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

Bytes result(const seq::PacketBuilder& p) {
    Bytes out(static_cast<std::size_t>(p.length()));
    p.copyTo(out.data());
    return out;
}

TEST(PacketBuilderEscape, MapsTheTopSixBytesToPairsAndLeavesTheRest) {
    struct Case {
        Bytes in, out;
    };
    const Case cases[] = {
        {{0xF9, 0xFA, 0xFF}, {0xF9, 0xFF, 0x0A, 0xFF, 0x0F}},
        {{0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF},
         {0xFF, 0x0A, 0xFF, 0x0B, 0xFF, 0x0C, 0xFF, 0x0D, 0xFF, 0x0E, 0xFF, 0x0F}},
        {{0x00, 0x0F, 0x55, 0xAA, 0xF0}, {0x00, 0x0F, 0x55, 0xAA, 0xF0}},
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(escaped(c.in), c.out);
}

TEST(PacketBuilderEscape, EscapedTextHoldsNoFrameBytesAndUnescapesBack) {
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    const Bytes e = escaped(all);
    EXPECT_EQ(e.size(), 256u + 6u);
    Bytes back;
    for (std::size_t i = 0; i < e.size(); ++i) {
        ASSERT_FALSE(e[i] >= 0xFA && e[i] <= 0xFE) << "at " << i;
        if (e[i] == 0xFF) {
            ASSERT_LT(i + 1, e.size());
            back.push_back(static_cast<std::uint8_t>(0xF0 | e[++i]));
        } else {
            back.push_back(e[i]);
        }
    }
    EXPECT_EQ(back, all);
}

TEST(PacketBuilderFrames, BlockPacketEscapesAddressAndData) {
    seq::PacketBuilder p;
    Bytes data(128, 0x11);
    p.buildBlock(data.data(), 0x2C080, 128);
    Bytes want(135, 0x11);
    const Bytes head = {0xFE, 0xFE, 0x00, 0x02, 0xC0, 0x80};
    std::copy(head.begin(), head.end(), want.begin());
    want.back() = 0xFD;
    EXPECT_EQ(result(p), want);
    EXPECT_EQ(p.length(), 135);

    // Every address and data byte at 0xFA or above: the longest block packet.
    Bytes high(128, 0xFF);
    p.buildBlock(high.data(), 0xFAFBFC, 128);
    const Bytes got = result(p);
    ASSERT_EQ(got.size(), 266u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 9), (Bytes{0xFE, 0xFE, 0x00, 0xFF, 0x0A, 0xFF, 0x0B, 0xFF, 0x0C}));
    EXPECT_EQ(got[9], 0xFF);
    EXPECT_EQ(got[10], 0x0F);
    EXPECT_EQ(got.back(), 0xFD);
}

TEST(PacketBuilderFrames, SumPacketEscapesItsBytes) {
    seq::PacketBuilder p;
    p.buildSum(0x12FE);
    EXPECT_EQ(result(p), (Bytes{0xFE, 0xFE, 0x01, 0x12, 0xFF, 0x0E, 0xFD}));
    p.buildSum(0xFFFF);
    EXPECT_EQ(result(p), (Bytes{0xFE, 0xFE, 0x01, 0xFF, 0x0F, 0xFF, 0x0F, 0xFD}));
    p.buildSum(0x0000);
    EXPECT_EQ(result(p), (Bytes{0xFE, 0xFE, 0x01, 0x00, 0x00, 0xFD}));
}

TEST(PacketBuilderFrames, RelayFrameCarriesTheChunkAsItIsWithTheModeMember) {
    seq::PacketBuilder p;
    EXPECT_EQ(p.mode(), seq::PacketBuilder::kModeReset);
    const Bytes chunk = {0xFF, 0x0E, 0x55};
    p.setMode(2);
    p.buildRelay(chunk.data(), 3);
    EXPECT_EQ(result(p), (Bytes{0xFE, 0xFE, 0xEE, 0xEF, 0xE8, 0x28, 0x87, 0x00, 0x00, 0x02, 0xFF, 0x0E, 0x55, 0xFD}));

    Bytes full(220, 0x33);
    p.setMode(1);
    p.buildRelay(full.data(), 220);
    const Bytes got = result(p);
    ASSERT_EQ(got.size(), 231u);
    EXPECT_EQ(got[9], 0x01);
    EXPECT_EQ(got.back(), 0xFD);
}

TEST(PacketBuilderFrames, EachBuildReplacesTheLastResult) {
    // A long result followed by a short one must not leave the old length
    // or bytes behind, and the buffers must grow for a longer one after.
    seq::PacketBuilder p;
    Bytes high(128, 0xFE);
    p.buildBlock(high.data(), 0x10000, 128);
    EXPECT_EQ(p.length(), 135 + 128);
    p.buildSum(0x0102);
    EXPECT_EQ(result(p), (Bytes{0xFE, 0xFE, 0x01, 0x01, 0x02, 0xFD}));
    Bytes big(220, 0xF9);
    p.setMode(0);
    p.buildRelay(big.data(), 220);
    EXPECT_EQ(p.length(), 231);
    EXPECT_EQ(result(p)[230], 0xFD);
    EXPECT_EQ(result(p)[229], 0xF9);
}

}  // namespace
