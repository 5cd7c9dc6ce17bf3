// The radio's view of the wire: the facts of its boot loader's protocol and
// the decoders it listens with.
//
// After its two raw boot commands the host sends everything escaped and
// carried in relay frames (header FE FE EE EF E8 28 87 00 00, a mode byte, a
// chunk of at most 220 escaped bytes, FD). One send of the host may take
// several frames; the escape state runs on across them, so an escape pair
// may straddle two frames. Block and sum packets are escaped once more
// inside the relay stream. Replies are single raw bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim::wire {

inline constexpr std::array<std::uint8_t, 9> kRelayHeader{0xFE, 0xFE, 0xEE, 0xEF, 0xE8,
                                                          0x28, 0x87, 0x00, 0x00};
inline constexpr std::uint8_t kFrameEnd = 0xFD;
inline constexpr std::uint8_t kEscape = 0xFF;
inline constexpr std::size_t kMaxChunkBytes = 220;

inline constexpr std::array<std::uint8_t, 13> kBootCommand1{0xFE, 0xFE, 0xEE, 0xEF, 0xE8, 0x00, 0x00,
                                                            0x00, 0x00, 0x01, 0x30, 0x39, 0xFD};
inline constexpr std::array<std::uint8_t, 13> kBootCommand2{0xFE, 0xFE, 0xEE, 0xEF, 0xE8, 0x00, 0x00,
                                                            0x00, 0x00, 0xF0, 0x30, 0x31, 0xFD};
inline constexpr std::array<std::uint8_t, 4> kStartWord{'Z', 'A', 'R', 'N'};

inline constexpr std::uint32_t kBootBaud = 9600;     // the loader listens here first
inline constexpr std::uint32_t kLoaderBaud = 38400;  // after the first boot command
inline constexpr std::uint32_t kBitsPerByte = 10;    // start, 8 data, stop

inline constexpr std::uint8_t kModeFirst = 0;  // the first frame of a session
inline constexpr std::uint8_t kModeLast = 1;   // the frame that ends it
inline constexpr std::uint8_t kModeData = 2;   // everything between

inline constexpr std::uint8_t kSyncByte = 0x00;
inline constexpr std::uint8_t kBitrateProbe = 0x55;
inline constexpr std::uint8_t kBitrateReply = 0xAA;
inline constexpr std::uint8_t kStartReply = 0x55;
inline constexpr std::uint8_t kIdentityBase = 0x41;  // query 0x41 + index, asked 3 down to 0
inline constexpr std::uint8_t kAccept = 0x02;
inline constexpr std::uint8_t kReady = 0xAA;
inline constexpr std::uint8_t kAck = 0xFB;

inline constexpr std::uint8_t kPacketBlock = 0x00;
inline constexpr std::uint8_t kPacketSum = 0x01;
inline constexpr std::size_t kBlockBytes = 128;
inline constexpr std::size_t kMaxPacketBytes = 3 + 2 * (3 + kBlockBytes) + 1;  // 266
inline constexpr std::uint32_t kFlashBytes = 0x40000;                         // 256 KiB

// Escaped form of `n` bytes: 0xFA..0xFF become FF, (b & 0x0F).
std::vector<std::uint8_t> escape(const std::uint8_t* data, std::size_t n);

// Restores a whole escaped text. False, with `error` set, on a raw byte
// 0xFA..0xFE, an escape pair whose second byte is above 0x0F or a text that
// ends inside a pair.
bool unescape(const std::uint8_t* data, std::size_t n, std::vector<std::uint8_t>& out,
              std::string& error);

// What a host puts on the wire for one send of `data` with `mode`: escaped,
// cut into frames after every 220 escaped bytes. For test hosts; built with
// the product's seq::PacketBuilder, so they speak exactly as the program does.
std::vector<std::vector<std::uint8_t>> relayFrames(std::uint8_t mode, const std::uint8_t* data,
                                                   std::size_t n);
// Block and sum packets as a host builds them (before the relay escaping).
std::vector<std::uint8_t> blockPacket(std::uint32_t address, const std::uint8_t* data128);
std::vector<std::uint8_t> sumPacket(std::uint16_t sum);

// Reads relay frames byte by byte. The escape state carries over from one
// frame to the next; the caller decides whether a pair left open at the end
// of a frame is allowed (only when the send goes on).
class FrameDecoder {
public:
    enum class Event : std::uint8_t {
        None,   // byte consumed (header, or the first half of a pair)
        Mode,   // the mode byte arrived: mode()
        Byte,   // one restored byte: value()
        End,    // the frame ended: chunkBytes(), escapeOpen()
        Error,  // malformed: error(); the decoder waits for a new frame
    };

    Event feed(std::uint8_t raw);

    std::uint8_t mode() const { return mode_; }
    std::uint8_t value() const { return value_; }
    std::size_t chunkBytes() const { return chunk_; }
    bool escapeOpen() const { return escapeOpen_; }
    const std::string& error() const { return error_; }
    // Between frames (nothing of a frame read yet).
    bool idle() const { return state_ == State::Header && pos_ == 0; }
    // Forgets everything, the open escape included.
    void reset();

private:
    enum class State : std::uint8_t { Header, Mode, Chunk };
    Event fail(std::string what);

    State state_ = State::Header;
    std::size_t pos_ = 0;
    std::size_t chunk_ = 0;
    std::uint8_t mode_ = 0;
    std::uint8_t value_ = 0;
    bool escapeOpen_ = false;
    std::string error_;
};

// Splits a once-restored block packet (FE FE 00 addr data FD, inner part
// still escaped). False with `error` when it is not exactly that.
bool parseBlockPacket(const std::vector<std::uint8_t>& packet, std::uint32_t& address,
                      std::array<std::uint8_t, kBlockBytes>& data, std::string& error);
// The same for a sum packet (FE FE 01 sum FD).
bool parseSumPacket(const std::vector<std::uint8_t>& packet, std::uint16_t& sum, std::string& error);

// 16-bit sum of all bytes.
std::uint16_t sum16(const std::uint8_t* data, std::size_t n);

// "0x1F"
std::string hexByte(std::uint8_t b);

}  // namespace sim::wire
