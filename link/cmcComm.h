// The serial (COM) port towards the radio.
//
// Every change of baud rate or line control re-applies the whole port state
// from the object's own image of it. Reads never wait. Writes never go
// straight to the device: write() appends to a transmit queue, and pump()
// hands the queue to the device in chunks of at most the transmit buffer
// size, only when the device's transmit queue is empty; a timer runs the
// pump again every 10 ms while bytes remain. A short write sets the
// write-failed flag, which stays until the next open or close.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "link/cmcBuff.h"
#include "link/cmcTask.h"
#include "link/portOpener.h"
#include "platform/serial_device.h"

class cmcComm {
public:
    // `timerHost` carries the pump timer; null means the platform default.
    explicit cmcComm(platform::TimerHost* timerHost = nullptr);
    ~cmcComm();
    cmcComm(const cmcComm&) = delete;
    cmcComm& operator=(const cmcComm&) = delete;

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
    std::uint32_t read(std::uint8_t* buffer, std::uint32_t count);
    // Received bytes waiting in the driver; 0 when closed or on failure.
    std::uint32_t rxCount();
    // Bytes in the driver's transmit queue plus those in our own queue.
    std::uint32_t txPending();
    // Writes the timeouts and the whole configuration to the open device.
    bool applyState();
    // Moves queued bytes into the device; the pump timer's function.
    void pump();

    // Introspection for tests, the trace and error messages.
    std::int32_t portNumber() const;
    const std::string& devicePath() const;
    // The reason for the last failed open, apply, read or write.
    const platform::SerialStatus& lastError() const;
    // What the next apply sends to the device.
    platform::PortConfig config() const;
    std::int32_t queuedBytes() const;
    cmcTask& pumpTimer();

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};
