// The serial device beneath the link: one small interface, one
// implementation per operating system (posix/serial_posix.cpp), plus the
// simulated radio and the trace decorator, which stand in for it.
//
// The interface gives exactly the effects the link needs: exclusive open by
// path, line settings and baud rate, direct RTS and DTR control, buffer
// sizes, reads that never wait, the driver's queue counts, a synchronous
// write with a total timeout, and what a heartbeat can wait on for input
// (prepareInputWait). Failures are values (SerialStatus); nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

enum class SerialError : std::uint8_t {
    None,
    NotFound,          // no such device
    Busy,              // another program holds it
    PermissionDenied,  // the user may not open it (dialout group)
    NotOpen,           // the call needs an open device
    Unsupported,       // the driver refused a setting
    Gone,              // the device vanished (cable pulled)
    Timeout,           // the total write timeout ran out
    Io,                // any other failure of the device
    Ambiguous,         // a USB identity fits more than one device present
};

struct SerialStatus {
    SerialError error = SerialError::None;
    int osError = 0;     // the OS's error number (errno; Win32 error on Windows), 0 when none
    std::string detail;  // what failed, for logs and -v output
    bool ok() const { return error == SerialError::None; }
    explicit operator bool() const { return ok(); }
};

// Short English name of an error ("busy", "permission denied", ...).
const char* describe(SerialError error);
// The whole status in one line: the name, the detail, and the system's text
// for the error number unless the detail already holds it.
std::string describeStatus(const SerialStatus& status);

enum class Parity : std::uint8_t { None, Odd, Even, Mark, Space };
enum class StopBits : std::uint8_t { One, OneAndHalf, Two };
// State of a modem control line as the link asks for it.
enum class LineControl : std::uint8_t { Off, On, Handshake, Toggle };

// Everything one apply sets. The link rebuilds it from its own image on every
// change, so a device never has to remember partial settings.
struct PortConfig {
    std::uint32_t baudRate = 9600;
    std::uint8_t dataBits = 8;
    bool parityCheck = false;  // check received parity
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;
    LineControl rts = LineControl::On;
    LineControl dtr = LineControl::Off;
    bool ctsFlow = false;  // hold output while CTS is off
    bool dsrFlow = false;  // hold output while DSR is off
    bool xonXoffOut = false;
    bool xonXoffIn = false;
    std::uint8_t xonChar = 0x11;
    std::uint8_t xoffChar = 0x13;
    // The rest of a classic port control block. termios has no place for
    // them; a Win32 driver takes them as they are. All off here: the link
    // fills them from its own image.
    bool txContinueOnXoff = false;     // keep sending after we sent XOFF
    bool dsrSensitivity = false;       // drop input while DSR is off
    bool replaceParityErrors = false;  // errorChar in place of a byte with a parity error
    bool discardNulls = false;
    bool abortOnError = false;  // stop I/O after a line error until it is cleared
    std::uint8_t errorChar = 0;
    std::uint8_t eofChar = 0;
    std::uint8_t eventChar = 0;
    std::uint16_t xonLimit = 0;   // receive-queue bytes at which XON goes out
    std::uint16_t xoffLimit = 0;  // free receive-queue bytes at which XOFF goes out
    // Total write timeout = perByte * bytes + constant; 0 and 0 wait forever.
    std::uint32_t writeTimeoutPerByteMs = 0;
    std::uint32_t writeTimeoutConstantMs = 0;
};

struct QueueCounts {
    std::uint32_t rx = 0;  // received bytes waiting to be read
    std::uint32_t tx = 0;  // bytes still in the driver's transmit queue
};

// Something the operating system can wait on: a file descriptor on POSIX, a
// HANDLE on Windows.
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kNoHandle = -1;

// What a heartbeat waits on for a device's input, taken on the thread that
// uses the device and handed to the one that waits. At most one of the
// ways to learn of input is usually set; none at all means no input can
// arrive until the host sends something.
struct InputWait {
    // Input has arrived already: do not sleep.
    bool ready = false;
    // Becomes readable (signalled) when input arrives.
    NativeHandle handle = kNoHandle;
    // Input may have arrived by this tick (a simulated line that knows its
    // next arrival).
    std::optional<std::uint32_t> dueTick;
    // The device cannot tell: look again after the minimum tick.
    bool pollOnly = false;
    // Keeps the object behind `handle` alive while a waiter on another
    // thread holds this, should the device close meanwhile. Empty where a
    // close under a wait is harmless (a POSIX descriptor).
    std::shared_ptr<const void> keepAlive;
};

class SerialDevice {
public:
    virtual ~SerialDevice() = default;

    // Opens `path` for this program alone; a device that another program
    // holds fails with Busy. A failed open leaves the device closed.
    virtual SerialStatus open(const std::string& path) = 0;
    // Releases the device; harmless when closed.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Asks for driver buffer sizes; a driver that cannot size them accepts.
    virtual SerialStatus setBufferSizes(std::uint32_t rxBytes, std::uint32_t txBytes) = 0;
    // Drops everything queued in both directions.
    virtual SerialStatus purge() = 0;
    // Applies the whole configuration, modem lines included, then reads back
    // what the driver took. A setting the driver did not take is a failure.
    virtual SerialStatus apply(const PortConfig& config) = 0;
    // The driver's queue counts.
    virtual SerialStatus queueCounts(QueueCounts& out) = 0;
    // Copies up to `n` bytes that have already arrived; never waits.
    virtual SerialStatus read(std::uint8_t* buf, std::size_t n, std::size_t& got) = 0;
    // Writes `n` bytes, waiting at most the configured total write timeout;
    // `written` says how many went, also on failure.
    virtual SerialStatus write(const std::uint8_t* buf, std::size_t n, std::size_t& written) = 0;
    // What to wait on for the next input; may arm an OS wait (an overlapped
    // wait for a received character on Windows). A closed or failed device
    // answers pollOnly, so the reads that follow report the failure. The
    // default knows nothing better than polling.
    virtual InputWait prepareInputWait() {
        InputWait w;
        w.pollOnly = true;
        return w;
    }
};

// The operating system's serial device (termios on POSIX).
std::unique_ptr<SerialDevice> makeSystemSerialDevice();

}  // namespace platform
