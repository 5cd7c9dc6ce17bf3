// The packet builder: escaping, block packets, sum packets and relay frames.
//
// Escaping turns every byte 0xFA..0xFF into the pair FF, (b & 0x0F), so an
// escaped text never holds 0xFA..0xFE and holds 0xFF only as the first byte
// of a pair. Block and sum packets escape their contents; a relay frame
// carries a chunk that is already escaped and adds an unescaped header, the
// mode byte and the end byte FD. Each build replaces the previous result,
// so callers copy it out before building again.
#pragma once

#include <cstdint>
#include <memory>

namespace seq {

class PacketBuilder {
public:
    // Mode member value that makes the next wrapped send use mode byte 0.
    static constexpr std::uint8_t kModeReset = 0xFF;
    // Chunk bytes a relay frame carries at most.
    static constexpr std::int32_t kRelayChunkMaxBytes = 220;
    // Relay frame bytes around the chunk: 9 header bytes, mode, end byte.
    static constexpr std::int32_t kRelayOverheadBytes = 11;

    PacketBuilder() = default;
    ~PacketBuilder() = default;
    PacketBuilder(const PacketBuilder&) = delete;
    PacketBuilder& operator=(const PacketBuilder&) = delete;

    // Writes the escaped form of the `n` bytes at `in` to `out`, which has
    // room for 2n bytes; returns the number of bytes written.
    static std::int32_t escape(std::uint8_t* out, const std::uint8_t* in, std::int32_t n);

    // Grows the payload buffer to exactly `n` bytes when it is smaller; the
    // payload length becomes `n`.
    void setPayload(std::int32_t n);
    // Grows the output buffer to 2n bytes when it is smaller; the output
    // length becomes `n` until a build sets the real one.
    void setOutputSize(std::int32_t n);

    // FE FE 00, the escaped 24-bit address (high byte first), the `n`
    // escaped data bytes, FD.
    void buildBlock(const std::uint8_t* data, std::int32_t address, std::int32_t n);
    // FE FE 01, the escaped 16-bit sum (high byte first), FD.
    void buildSum(std::uint16_t sum);
    // The relay frame around `n` (1..220) already escaped bytes, with the
    // current mode member as its mode byte.
    void buildRelay(const std::uint8_t* chunk, std::int32_t n);

    std::int32_t length() const { return outLength_; }
    const std::uint8_t* data() const { return out_.get(); }
    // Copies length() bytes of the last result to `dest`.
    void copyTo(std::uint8_t* dest) const;

    std::uint8_t mode() const { return mode_; }
    void setMode(std::uint8_t mode) { mode_ = mode; }

private:
    std::unique_ptr<std::uint8_t[]> payload_;
    std::int32_t payloadLength_ = 0;
    std::int32_t payloadCapacity_ = 0;
    std::unique_ptr<std::uint8_t[]> out_;
    std::int32_t outLength_ = 0;
    std::int32_t outCapacity_ = 0;
    std::uint8_t mode_ = kModeReset;
};

}  // namespace seq
