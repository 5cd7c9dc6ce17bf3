// A serial device that records everything passing through another one.
//
// The log is plain text, one event a line, each stamped with the seconds
// and milliseconds since the trace began (from platform::tickCount()):
//
//      0.000 OPEN /dev/ttyUSB0
//      0.000 PURGE
//      0.001 SET 9600 8N1, RTS on, DTR off, flow none, write timeout 10 ms/byte + 3000 ms
//      0.130 SET RTS off
//      0.250 TX 18  FE FE EE EF 00 01 02 03 04 05 06 07 08 09 0A 0B
//                   0C 0D
//      0.260 RX 1  55
//      9.000 TX 12  FE FE EE EF 00 01 02 03 04 05 06 07
//      9.000 FAIL write: device gone: write /dev/ttyUSB0 (12 of 18 bytes): Input/output error
//      9.000 FAIL count queues: device gone: count received bytes of /dev/ttyUSB0: Input/output error
//      9.001 FAIL count queues: device gone: ... (repeated 3 more times since 9.000)
//      9.001 CLOSE
//     10.002 END unit 1 failed: error 11 Unknown: device gone in state 33 ...
//
// After the first setting of an open, SET lines name only what changed.
// Reads that bring nothing are not logged (the link polls every tick). A
// failure is logged when it first happens; the same failure again before
// any other line is only counted, and one closing line per failure says how
// often it came back, so a dead device cannot flood the file. The last line
// is the caller's (writeTraceNote), for instance how the unit ended.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "link/portOpener.h"
#include "platform/serialDevice.h"

class TraceDevice final : public platform::SerialDevice {
public:
    // Logs into `out`, which the caller owns and keeps alive. Stamps count
    // from `originTick`.
    TraceDevice(std::unique_ptr<platform::SerialDevice> inner, std::ostream& out, std::uint32_t originTick);
    // Writes the counts of repeated failures still held back.
    ~TraceDevice() override;

    platform::SerialStatus open(const std::string& path) override;
    void close() override;
    bool isOpen() const override;
    platform::SerialStatus setBufferSizes(std::uint32_t rxBytes, std::uint32_t txBytes) override;
    platform::SerialStatus purge() override;
    platform::SerialStatus apply(const platform::PortConfig& config) override;
    platform::SerialStatus queueCounts(platform::QueueCounts& out) override;
    platform::SerialStatus read(std::uint8_t* buf, std::size_t n, std::size_t& got) override;
    platform::SerialStatus write(const std::uint8_t* buf, std::size_t n, std::size_t& written) override;
    // Not logged: a heartbeat asks before every sleep.
    platform::InputWait prepareInputWait() override { return inner_->prepareInputWait(); }

private:
    struct Repeated {
        std::string text;
        std::uint32_t firstMs = 0, lastMs = 0;  // since the origin
        std::uint32_t more = 0;                 // times seen after the first
    };

    std::ostream& line();  // a line that is not a failure: ends the run of failures
    void bytes(const char* direction, const std::uint8_t* data, std::size_t n);
    void failure(const char* operation, const platform::SerialStatus& status);
    void flushRepeats();
    std::uint32_t nowMs() const;

    std::unique_ptr<platform::SerialDevice> inner_;
    std::ostream& out_;
    std::uint32_t origin_;
    std::optional<platform::PortConfig> last_;  // what the last good apply set
    std::vector<Repeated> failures_;            // logged since the last other line
    std::string scratch_;                       // a bytes line being built
};

// Writes one line in the trace's own form ("  12.345 text"), stamped from
// `originTick` as the devices on that stream are.
void writeTraceNote(std::ostream& out, std::uint32_t originTick, const std::string& text);

// Wraps every device that `inner` hands out in a TraceDevice writing to
// `out`; all of them stamp from the moment this opener was made.
PortOpener tracedOpener(PortOpener inner, std::ostream& out);

// The settings as the trace writes them ("9600 8N1, RTS on, ..."), and the
// changed ones between two ("RTS off, 38400"); empty when nothing changed.
std::string describeConfig(const platform::PortConfig& config);
std::string describeChanges(const platform::PortConfig& before, const platform::PortConfig& after);
