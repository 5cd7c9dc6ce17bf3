#include "seq/packetBuilder.h"

#include <algorithm>
#include <array>

namespace {

// Bytes from here up travel as an escape pair FF, (b & 0x0F).
constexpr std::uint8_t kFirstEscapedByte = 0xFA;
constexpr std::uint8_t kEscapeLead = 0xFF;

constexpr std::array<std::uint8_t, 2> kPacketStart = {0xFE, 0xFE};
constexpr std::uint8_t kPacketEnd = 0xFD;
constexpr std::uint8_t kBlockPacketType = 0x00;
constexpr std::uint8_t kSumPacketType = 0x01;
// Relay frame header; the mode byte follows it.
constexpr std::array<std::uint8_t, 9> kRelayHeader = {0xFE, 0xFE, 0xEE, 0xEF, 0xE8, 0x28, 0x87, 0x00, 0x00};

}  // namespace

std::int32_t seq::PacketBuilder::escape(std::uint8_t* out, const std::uint8_t* in, std::int32_t n) {
    std::int32_t w = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::uint8_t b = in[i];
        if (b >= kFirstEscapedByte) {
            out[w++] = kEscapeLead;
            out[w++] = static_cast<std::uint8_t>(b & 0x0F);
        } else {
            out[w++] = b;
        }
    }
    return w;
}

void seq::PacketBuilder::setPayload(std::int32_t n) {
    if (n > payloadCapacity_) {
        payload_ = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(n));
        payloadCapacity_ = n;
    }
    payloadLength_ = n;
}

void seq::PacketBuilder::setOutputSize(std::int32_t n) {
    if (2 * n > outCapacity_) {
        out_ = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(2 * n));
        outCapacity_ = 2 * n;
    }
    outLength_ = n;
}

void seq::PacketBuilder::buildBlock(const std::uint8_t* data, std::int32_t address, std::int32_t n) {
    setPayload(n);
    if (n > 0) std::copy(data, data + n, payload_.get());
    // Worst case: 3 header bytes, 6 for the address, 2n for the data, FD.
    // 2(n + 7) covers it.
    setOutputSize(n + 7);
    std::uint8_t* o = out_.get();
    std::int32_t w = 0;
    o[w++] = kPacketStart[0];
    o[w++] = kPacketStart[1];
    o[w++] = kBlockPacketType;
    const std::array<std::uint8_t, 3> addr = {static_cast<std::uint8_t>((address >> 16) & 0xFF),
                                              static_cast<std::uint8_t>((address >> 8) & 0xFF),
                                              static_cast<std::uint8_t>(address & 0xFF)};
    w += escape(o + w, addr.data(), 3);
    w += escape(o + w, payload_.get(), payloadLength_);
    o[w++] = kPacketEnd;
    outLength_ = w;
}

void seq::PacketBuilder::buildSum(std::uint16_t sum) {
    setOutputSize(6);  // room for 12; at most 8 are used
    std::uint8_t* o = out_.get();
    std::int32_t w = 0;
    o[w++] = kPacketStart[0];
    o[w++] = kPacketStart[1];
    o[w++] = kSumPacketType;
    const std::array<std::uint8_t, 2> s = {static_cast<std::uint8_t>((sum >> 8) & 0xFF),
                                           static_cast<std::uint8_t>(sum & 0xFF)};
    w += escape(o + w, s.data(), 2);
    o[w++] = kPacketEnd;
    outLength_ = w;
}

void seq::PacketBuilder::buildRelay(const std::uint8_t* chunk, std::int32_t n) {
    setPayload(n);
    if (n > 0) std::copy(chunk, chunk + n, payload_.get());
    setOutputSize(2 * n + kRelayOverheadBytes);
    std::uint8_t* o = out_.get();
    std::int32_t w = 0;
    for (std::uint8_t b : kRelayHeader) o[w++] = b;
    o[w++] = mode_;
    if (n > 0) std::copy(payload_.get(), payload_.get() + n, o + w);
    w += n;
    o[w++] = kPacketEnd;
    outLength_ = w;
}

void seq::PacketBuilder::copyTo(std::uint8_t* dest) const {
    if (outLength_ > 0) std::copy(out_.get(), out_.get() + outLength_, dest);
}
