/*
 * Checks the byte encoding the simulated host sends: escaping, relay framing, and the block and
 * sum packets inside the frames. A packet builder applies its own escape, then relayFrames escapes
 * the result again and cuts it into frames. On the way back one FrameDecoder undoes the relay
 * layer and a packet parser undoes the inner one. Several tests spell out the expected bytes, so
 * matching mistakes in both directions cannot cancel out.
 */
#include <gtest/gtest.h>

#include "sim/wire.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using sim::wire::FrameDecoder;

Bytes frameOf(std::uint8_t mode, const Bytes& data) {
    auto frames = sim::wire::relayFrames(mode, data.data(), data.size());
    // The data must fit one frame once escaped. A function that returns a value cannot use
    // ASSERT_EQ, so a wrong count is recorded and execution goes on.
    EXPECT_EQ(frames.size(), 1u);
    return frames.front();
}

// Feeds frames to a decoder and returns the restored bytes, the chunk sizes
// and whether an escape was open at the end of each frame.
struct Decoded {
    Bytes bytes;
    // Sizes count escaped bytes as they travel in the frame, so a lone 0xFB counts as 2.
    std::vector<std::size_t> chunks;
    std::vector<bool> openAtEnd;
    std::vector<std::uint8_t> modes;
    // Empty when every frame decoded. Otherwise the other fields hold what came before the first
    // error.
    std::string error;
};

Decoded decode(const std::vector<Bytes>& frames) {
    Decoded d;
    // One decoder serves all the frames, because an escape pair may begin in one frame and finish
    // in the next.
    FrameDecoder dec;
    for (const auto& f : frames) {
        for (auto b : f) {
            switch (dec.feed(b)) {
                case FrameDecoder::Event::Byte: d.bytes.push_back(dec.value()); break;
                case FrameDecoder::Event::Mode: d.modes.push_back(dec.mode()); break;
                case FrameDecoder::Event::End:
                    d.chunks.push_back(dec.chunkBytes());
                    d.openAtEnd.push_back(dec.escapeOpen());
                    break;
                case FrameDecoder::Event::Error: d.error = dec.error(); return d;
                case FrameDecoder::Event::None: break;
            }
        }
    }
    return d;
}

TEST(Wire, EscapingRoundTrip) {
    // 0xF9 is the highest value sent as it is. From 0xFA up a byte becomes 0xFF and its low four
    // bits, so 0xFA gives FF 0A.
    const Bytes in{0xF9, 0xFA, 0xFF};
    const Bytes escaped = sim::wire::escape(in.data(), in.size());
    EXPECT_EQ(escaped, (Bytes{0xF9, 0xFF, 0x0A, 0xFF, 0x0F}));
    Bytes back;
    std::string error;
    ASSERT_TRUE(sim::wire::unescape(escaped.data(), escaped.size(), back, error));
    EXPECT_EQ(back, in);
}

TEST(Wire, UnescapeRejectsWhatAHostNeverSends) {
    const struct {
        Bytes text;
        const char* error;
    } rows[] = {
        {{0x01, 0xFA}, "raw 0xFA"},
        {{0xFD}, "raw 0xFD"},
        {{0xFF, 0x10}, "escape pair FF 10"},
        {{0x00, 0xFF}, "ends inside an escape pair"},
    };
    for (const auto& r : rows) {
        Bytes out;
        std::string error;
        EXPECT_FALSE(sim::wire::unescape(r.text.data(), r.text.size(), out, error));
        EXPECT_NE(error.find(r.error), std::string::npos) << error;
    }
}

TEST(Wire, OneByteRequestFrames) {
    // The mode is the tenth byte, just before the data; 0xFD closes the frame.
    EXPECT_EQ(frameOf(2, {0x55}), (Bytes{0xFE, 0xFE, 0xEE, 0xEF, 0xE8, 0x28, 0x87, 0x00, 0x00, 0x02, 0x55, 0xFD}));
    EXPECT_EQ(frameOf(0, {0x00}), (Bytes{0xFE, 0xFE, 0xEE, 0xEF, 0xE8, 0x28, 0x87, 0x00, 0x00, 0x00, 0x00, 0xFD}));
    EXPECT_EQ(frameOf(1, {0x00}), (Bytes{0xFE, 0xFE, 0xEE, 0xEF, 0xE8, 0x28, 0x87, 0x00, 0x00, 0x01, 0x00, 0xFD}));
    const auto d = decode({frameOf(2, {0x55}), frameOf(1, {0x00}), frameOf(2, {0xFB})});
    EXPECT_EQ(d.bytes, (Bytes{0x55, 0x00, 0xFB}));
    EXPECT_EQ(d.modes, (Bytes{2, 1, 2}));
    EXPECT_EQ(d.chunks, (std::vector<std::size_t>{1, 1, 2}));
}

TEST(Wire, SumPacketInsideAFrame) {
    const Bytes packet = sim::wire::sumPacket(0x12FE);
    const Bytes frame = frameOf(2, packet);
    // Drops the ten leading bytes, mode included, and the closing 0xFD.
    const Bytes chunk(frame.begin() + 10, frame.end() - 1);
    // Both escapes show here. The sum's low byte 0xFE becomes FF 0E inside the packet, and the
    // relay layer then turns that FF into FF 0F, giving FF 0F 0E. The packet's own FE FE and FD
    // are escaped only once, by the relay layer.
    EXPECT_EQ(chunk, (Bytes{0xFF, 0x0E, 0xFF, 0x0E, 0x01, 0x12, 0xFF, 0x0F, 0x0E, 0xFF, 0x0D}));
    const auto d = decode({frame});
    ASSERT_TRUE(d.error.empty()) << d.error;
    std::uint16_t sum = 0;
    std::string error;
    ASSERT_TRUE(sim::wire::parseSumPacket(d.bytes, sum, error)) << error;
    EXPECT_EQ(sum, 0x12FE);
}

TEST(Wire, LongSendIsCutAfter220EscapedBytes) {
    // 221 escaped bytes: 220 + 1.
    const Bytes plain(221, 0x11);
    const auto frames = sim::wire::relayFrames(2, plain.data(), plain.size());
    ASSERT_EQ(frames.size(), 2u);
    // Each frame adds 11 bytes to its chunk: ten in front and the closing 0xFD.
    EXPECT_EQ(frames[0].size(), 220u + 11);
    EXPECT_EQ(frames[1].size(), 1u + 11);
    EXPECT_EQ(decode(frames).bytes, plain);
}

TEST(Wire, TwiceEscapedBlockWithAnEscapePairSplitAcrossFrames) {
    // A block packet escaped twice is always 138 + 2k bytes (k bytes of 0xFA
    // or above), so a block never comes out at 221. 42 such bytes at the
    // front and one at the end put the last one's pair FF|0F across the cut:
    // 224 bytes, frames of 220 and 4.
    Bytes data(128, 0x20);
    // With the 0xFC at the end, k is 43, so 138 + 86 = 224. The escaped text ends in FF 0F 0C FF
    // 0D, and the cut falls after the first of these five bytes.
    for (int i = 0; i < 42; ++i) data[static_cast<std::size_t>(i)] = 0xFA;
    data[127] = 0xFC;
    const Bytes packet = sim::wire::blockPacket(0x001000, data.data());
    const auto frames = sim::wire::relayFrames(2, packet.data(), packet.size());
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].size() - 11, 220u);
    EXPECT_EQ(frames[1].size() - 11, 4u);
    EXPECT_EQ(frames[0][frames[0].size() - 2], 0xFF);  // first half of the pair ends frame 1
    EXPECT_EQ(frames[1][10], 0x0F);                     // its second half begins frame 2
    const auto d = decode(frames);
    ASSERT_TRUE(d.error.empty()) << d.error;
    EXPECT_EQ(d.openAtEnd, (std::vector<bool>{true, false}));
    // Only the relay layer is undone at this point; the packet still carries its own escapes,
    // which parseBlockPacket removes.
    EXPECT_EQ(d.bytes, packet);
    std::uint32_t address = 0;
    std::array<std::uint8_t, 128> back{};
    std::string error;
    ASSERT_TRUE(sim::wire::parseBlockPacket(d.bytes, address, back, error)) << error;
    EXPECT_EQ(address, 0x001000u);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin()));
}

TEST(Wire, DecoderRejectsMalformedFrames) {
    // Ends with the mode byte, so each tail below starts at the first byte of the chunk.
    const Bytes header{0xFE, 0xFE, 0xEE, 0xEF, 0xE8, 0x28, 0x87, 0x00, 0x00, 0x02};
    auto with = [&](Bytes tail) {
        Bytes f = header;
        f.insert(f.end(), tail.begin(), tail.end());
        return f;
    };
    Bytes badHeader = frameOf(2, {0x55});
    badHeader[5] = 0x29;
    const struct {
        Bytes frame;
        const char* error;
    } rows[] = {
        {badHeader, "frame header byte 5"},
        {with({0xFD}), "empty chunk"},
        {with({0x01, 0xFB, 0xFD}), "raw 0xFB"},
        {with({0xFF, 0x1F, 0xFD}), "escape pair FF 1F"},
        {with(Bytes(221, 0x01)), "longer than 220"},
    };
    // The last row has no closing 0xFD, so its error has to come from the chunk's length alone.
    for (const auto& r : rows) {
        const auto d = decode({r.frame});
        EXPECT_NE(d.error.find(r.error), std::string::npos) << "got '" << d.error << "' for " << r.error;
    }
}

TEST(Wire, BlockPacketWhoseInnerEscapeFails) {
    // A raw 0xFB inside the packet survives the relay escaping but not the
    // packet's own.
    Bytes packet{0xFE, 0xFE, 0x00, 0x00, 0x10, 0x00};
    for (int i = 0; i < 128; ++i) packet.push_back(0x01);
    // Data starts at index 6, after FE FE, one more byte and the three address bytes, so this is
    // data byte 4.
    packet[10] = 0xFB;
    packet.push_back(0xFD);
    std::uint32_t address = 0;
    std::array<std::uint8_t, 128> data{};
    std::string error;
    EXPECT_FALSE(sim::wire::parseBlockPacket(packet, address, data, error));
    EXPECT_NE(error.find("raw 0xFB"), std::string::npos) << error;
}

}  // namespace
