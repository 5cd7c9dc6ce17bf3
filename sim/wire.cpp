#include "sim/wire.h"

#include <algorithm>
#include <cstdio>

#include "seq/packetBuilder.h"

namespace sim::wire {

std::string hexByte(std::uint8_t b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

// The host's half is the product's own packet builder: one encoder of the
// wire format for the program and the hosts of tests. The radio keeps its
// own strict decoder below.
std::vector<std::uint8_t> escape(const std::uint8_t* data, std::size_t n) {
    std::vector<std::uint8_t> out(2 * n);
    out.resize(static_cast<std::size_t>(seq::PacketBuilder::escape(out.data(), data, static_cast<std::int32_t>(n))));
    return out;
}

namespace {

std::vector<std::uint8_t> built(const seq::PacketBuilder& p) { return {p.data(), p.data() + p.length()}; }

}  // namespace

// On failure out holds the bytes restored before the bad one, so use it only after true.
bool unescape(const std::uint8_t* data, std::size_t n, std::vector<std::uint8_t>& out,
              std::string& error) {
    out.clear();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = data[i];
        // Tested before the range check below, which 0xFF would also match. FF 0D restores 0xFD; a
        // low byte of 00 to 0F is accepted, so FF 03 restores 0xF3.
        if (b == kEscape) {
            if (i + 1 >= n) {
                error = "text ends inside an escape pair";
                return false;
            }
            const std::uint8_t low = data[++i];
            if (low > 0x0F) {
                error = "escape pair FF " + hexByte(low).substr(2);
                return false;
            }
            out.push_back(static_cast<std::uint8_t>(0xF0 | low));
        } else if (b >= 0xFA) {
            error = "raw " + hexByte(b) + " inside escaped text";
            return false;
        } else {
            out.push_back(b);
        }
    }
    return true;
}

std::vector<std::vector<std::uint8_t>> relayFrames(std::uint8_t mode, const std::uint8_t* data,
                                                   std::size_t n) {
    const std::vector<std::uint8_t> escaped = escape(data, n);
    std::vector<std::vector<std::uint8_t>> frames;
    seq::PacketBuilder packet;
    packet.setMode(mode);
    std::size_t at = 0;
    do {
        const std::size_t take = std::min(kMaxChunkBytes, escaped.size() - at);
        packet.buildRelay(escaped.data() + at, static_cast<std::int32_t>(take));
        frames.push_back(built(packet));
        at += take;
    } while (at < escaped.size());
    return frames;
}

std::vector<std::uint8_t> blockPacket(std::uint32_t address, const std::uint8_t* data128) {
    seq::PacketBuilder packet;
    packet.buildBlock(data128, static_cast<std::int32_t>(address), static_cast<std::int32_t>(kBlockBytes));
    return built(packet);
}

std::vector<std::uint8_t> sumPacket(std::uint16_t sum) {
    seq::PacketBuilder packet;
    packet.buildSum(sum);
    return built(packet);
}

void FrameDecoder::reset() {
    state_ = State::Header;
    pos_ = 0;
    chunk_ = 0;
    escapeOpen_ = false;
}

// Drops an open escape too, unlike a normal frame end. The offending byte is consumed and not
// tried as a new header, so leftovers of the broken frame can raise further errors until a header
// begins.
FrameDecoder::Event FrameDecoder::fail(std::string what) {
    error_ = std::move(what);
    state_ = State::Header;
    pos_ = 0;
    chunk_ = 0;
    escapeOpen_ = false;
    return Event::Error;
}

FrameDecoder::Event FrameDecoder::feed(std::uint8_t raw) {
    switch (state_) {
        case State::Header:
            // Matching does not slide: in FE FE FE the third FE fails against EE and the search
            // restarts with the byte after it.
            if (raw != kRelayHeader[pos_]) {
                return fail("frame header byte " + std::to_string(pos_) + " is " + hexByte(raw) +
                            ", expected " + hexByte(kRelayHeader[pos_]));
            }
            if (++pos_ == kRelayHeader.size()) state_ = State::Mode;
            return Event::None;
        case State::Mode:
            mode_ = raw;
            state_ = State::Chunk;
            chunk_ = 0;
            return Event::Mode;
        case State::Chunk:
            break;
    }
    // Checked before the escape state, so FD ends the frame even with a pair open. escapeOpen_
    // then survives, and the next frame's first chunk byte completes the pair. chunk_ also stays,
    // for chunkBytes(), until the next mode byte clears it.
    if (raw == kFrameEnd) {
        state_ = State::Header;
        pos_ = 0;
        if (chunk_ == 0) return fail("frame with an empty chunk");
        return Event::End;
    }
    // Counts both halves of a pair but not the closing FD: the 220th byte passes and the 221st
    // fails.
    if (++chunk_ > kMaxChunkBytes) return fail("chunk longer than 220 bytes");
    if (escapeOpen_) {
        escapeOpen_ = false;
        if (raw > 0x0F) return fail("escape pair FF " + hexByte(raw).substr(2));
        value_ = static_cast<std::uint8_t>(0xF0 | raw);
        return Event::Byte;
    }
    if (raw == kEscape) {
        escapeOpen_ = true;
        return Event::None;
    }
    // FD and FF were handled above, so this catches FA, FB, FC and FE.
    if (raw >= 0xFA) return fail("raw " + hexByte(raw) + " inside escaped text");
    value_ = raw;
    return Event::Byte;
}

bool parseBlockPacket(const std::vector<std::uint8_t>& packet, std::uint32_t& address,
                      std::array<std::uint8_t, kBlockBytes>& data, std::string& error) {
    // The size test must stay first: it keeps the index reads in range and packet.size() - 4 below
    // from wrapping.
    if (packet.size() < 4 || packet[0] != 0xFE || packet[1] != 0xFE || packet[2] != kPacketBlock ||
        packet.back() != kFrameEnd) {
        error = "not a block packet";
        return false;
    }
    std::vector<std::uint8_t> inner;
    std::string why;
    if (!unescape(packet.data() + 3, packet.size() - 4, inner, why)) {
        error = "block packet: " + why;
        return false;
    }
    if (inner.size() != 3 + kBlockBytes) {
        error = "block packet holds " + std::to_string(inner.size()) + " bytes, expected 131";
        return false;
    }
    // The address is 24 bits, high byte first: 01 23 80 gives 0x012380. It is not compared with
    // the flash size here. address and data are written only once every check has passed.
    address = (std::uint32_t{inner[0]} << 16) | (std::uint32_t{inner[1]} << 8) | inner[2];
    std::copy(inner.begin() + 3, inner.end(), data.begin());
    return true;
}

bool parseSumPacket(const std::vector<std::uint8_t>& packet, std::uint16_t& sum, std::string& error) {
    if (packet.size() < 4 || packet[0] != 0xFE || packet[1] != 0xFE || packet[2] != kPacketSum ||
        packet.back() != kFrameEnd) {
        error = "not a sum packet";
        return false;
    }
    std::vector<std::uint8_t> inner;
    std::string why;
    if (!unescape(packet.data() + 3, packet.size() - 4, inner, why)) {
        error = "sum packet: " + why;
        return false;
    }
    // A four-byte packet passes the frame test with nothing inside and is turned down here.
    if (inner.size() != 2) {
        error = "sum packet holds " + std::to_string(inner.size()) + " bytes, expected 2";
        return false;
    }
    sum = static_cast<std::uint16_t>((inner[0] << 8) | inner[1]);
    return true;
}

// Only the low 16 bits are kept: 300 bytes of 0xFF add up to 0x12AD4 and return 0x2AD4.
std::uint16_t sum16(const std::uint8_t* data, std::size_t n) {
    std::uint32_t s = 0;
    for (std::size_t i = 0; i < n; ++i) s += data[i];
    return static_cast<std::uint16_t>(s);
}

}  // namespace sim::wire
