// The serial (COM) port towards the radio.
//
// Every change of baud rate or line control re-applies the whole port state
// from the object's own image of it. Reads never wait. Writes never go
// straight to the device: write() appends to a transmit queue, and pump()
// hands the queue to the device in chunks of at most the transmit buffer
// size, only when the device's transmit queue is empty; a timer runs the
// pump again once the bytes the driver still holds have had their time on
// the wire (10 bits a byte at the current baud, at least 1 ms) while bytes
// remain. A short write sets the write-failed flag, which stays until the
// next open or close; so does any call that finds the device gone
// (unplugged, hung up), a read included.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/byteQueue.h"
#include "link/pumpTimer.h"
#include "link/portOpener.h"
#include "platform/serialDevice.h"

// The fields of a settings text: field 0 runs to the first comma, field k
// from the k-th comma to the next. A comma that is the second byte of a
// double-byte character (by `isLeadByte`) does not separate.
std::vector<std::string> splitSettingsFields(const std::string& text, bool (*isLeadByte)(std::uint8_t));

namespace comm {

class SerialLink {
public:
    // `timerHost` carries the pump timer; null means the platform default.
    explicit SerialLink(platform::TimerHost* timerHost = nullptr);
    ~SerialLink();
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // Where port numbers lead. The default maps them with no settings file.
    void setPortOpener(PortOpener opener);

    // Opens port `portNumber` with a settings text such as "9600,N,8,1".
    // False, with nothing changed, when already open; false and closed when
    // the device cannot be opened or configured.
    bool open(std::int32_t portNumber, const char* settings);
    void close();
    bool isOpen() const;
    bool writeFailed() const;

    // Store the value (only the low two bits of a line control count) and
    // re-apply the whole state; false on a closed port or a failed apply.
    bool setRts(std::uint8_t control);
    bool setDtr(std::uint8_t control);
    bool setBaud(std::uint32_t baudRate);

    // Queues `count` bytes and runs the pump once; dropped on a closed port.
    void write(const std::uint8_t* bytes, std::int32_t count);
    // Copies up to `count` bytes that have already arrived; never waits.
    // A device found gone sets the write-failed flag.
    std::uint32_t read(std::uint8_t* buffer, std::uint32_t count);
    // Received bytes waiting in the driver; 0 when closed or on failure.
    std::uint32_t rxCount();
    // Bytes in the driver's transmit queue plus those in our own queue.
    std::uint32_t txPending();
    // Writes the timeouts and the whole configuration to the open device.
    bool applyState();
    // Moves queued bytes into the device; the pump timer's function.
    void pump();
    // What a heartbeat waits on for the device's next input; pollOnly when
    // the port is closed.
    platform::InputWait prepareInputWait();

    // Introspection for tests, the trace and error messages.
    std::int32_t portNumber() const;
    const std::string& devicePath() const;
    // The reason for the last failed open, apply, read or write. Calls that
    // only store a value on a closed port leave it alone.
    const platform::SerialStatus& lastError() const;
    // What the next apply sends to the device.
    platform::PortConfig config() const;
    std::int32_t queuedBytes() const;
    PumpTimer& pumpTimer();
    // The control-block flag word, bits 0..14 (see the bit constants).
    std::uint16_t flagImage() const { return flags_; }
    std::uint8_t byteSize() const { return byteSize_; }
    std::uint8_t stopBits() const { return stopBits_; }
    std::uint32_t baudRate() const { return baudRate_; }
    // Receive flow-control thresholds derived from the receive buffer size.
    std::uint16_t xonLimit() const;
    std::uint16_t xoffLimit() const;

    // Bits of the flag word, in the classic control-block layout.
    static constexpr std::uint16_t kBinary = 1u << 0;
    static constexpr std::uint16_t kParity = 1u << 1;
    static constexpr std::uint16_t kOutxCtsFlow = 1u << 2;
    static constexpr std::uint16_t kOutxDsrFlow = 1u << 3;
    static constexpr unsigned kDtrControlShift = 4;  // two bits
    static constexpr std::uint16_t kDsrSensitivity = 1u << 6;
    static constexpr std::uint16_t kTxContinueOnXoff = 1u << 7;
    static constexpr std::uint16_t kOutX = 1u << 8;
    static constexpr std::uint16_t kInX = 1u << 9;
    static constexpr std::uint16_t kErrorChar = 1u << 10;
    static constexpr std::uint16_t kNull = 1u << 11;
    static constexpr unsigned kRtsControlShift = 12;  // two bits
    static constexpr std::uint16_t kAbortOnError = 1u << 14;
    static constexpr std::uint16_t kFlagMask = 0x7FFF;

private:
    static std::int32_t pumpEntry(void* object, PumpTimer* task);
    void parseSettings(const char* settings);
    void fail(platform::SerialStatus status);

    std::unique_ptr<platform::SerialDevice> device_;  // null while closed
    std::int32_t portNumber_ = 0;
    bool writeFailed_ = false;
    std::uint32_t rxBufferSize_ = 32000;
    std::uint32_t txBufferSize_ = 1024;
    ByteQueue txQueue_;
    std::uint32_t baudRate_ = 9600;
    std::uint16_t flags_;
    std::uint8_t byteSize_ = 8;
    std::uint8_t parity_ = 0;    // NOPARITY
    std::uint8_t stopBits_ = 0;  // ONESTOPBIT
    std::uint8_t xonChar_ = 0x11;
    std::uint8_t xoffChar_ = 0x13;
    std::uint8_t errorChar_ = 0x3F;
    std::uint8_t eofChar_ = 0xFD;
    std::uint8_t evtChar_ = 0xFE;
    PumpTimer pumpTimer_;

    PortOpener opener_;
    std::string devicePath_;
    platform::SerialStatus lastError_;
};

}  // namespace comm
