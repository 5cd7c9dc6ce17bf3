// A serial device decorator that keeps count of what passes: bytes written,
// the last configuration applied and whether the device is open. The report
// takes its byte counts from it; tests read the lines and the open state
// the run left behind.
//
// It also times each acknowledgement (0xFB) from the moment the last byte
// of the write before it has left the wire: the write's tick plus its bytes'
// wire time at the rate applied. The link hands the device a frame only
// when the driver's own queue is empty, so nothing queued earlier delays
// it. What the radio takes itself is in that figure; what a USB adapter
// holds a received byte back for (its latency timer) is the rest.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/tick.h"

#include "platform/forwardingDevice.h"

namespace shell {

struct DeviceMeter {
    std::uint64_t bytesWritten = 0;
    std::uint32_t opens = 0;
    bool open = false;
    std::optional<platform::PortConfig> lastApplied;  // what the device last took
    // Tenths of a millisecond from each write's end on the wire to the
    // acknowledgement after it, in order; the run clears it at each unit's
    // start. Tenths, because a sound link answers well within a tick.
    std::vector<std::uint32_t> ackDelaysTenths;
};


class MeteredDevice final : public platform::ForwardingDevice {
public:
    // `meter` must outlive the device.
    MeteredDevice(std::unique_ptr<platform::SerialDevice> inner, DeviceMeter& meter)
        : ForwardingDevice(std::move(inner)), meter_(meter) {}
    ~MeteredDevice() override { meter_.open = false; }

    platform::SerialStatus open(const std::string& path) override {
        platform::SerialStatus s = ForwardingDevice::open(path);
        if (s) {
            ++meter_.opens;
            meter_.open = true;
        }
        return s;
    }
    void close() override {
        ForwardingDevice::close();
        meter_.open = false;
    }
    platform::SerialStatus apply(const platform::PortConfig& config) override {
        platform::SerialStatus s = ForwardingDevice::apply(config);
        if (s) meter_.lastApplied = config;
        return s;
    }
    platform::SerialStatus write(const std::uint8_t* buf, std::size_t n, std::size_t& written) override {
        platform::SerialStatus s = ForwardingDevice::write(buf, n, written);
        meter_.bytesWritten += written;
        if (written > 0) {
            const std::uint32_t baud = meter_.lastApplied ? meter_.lastApplied->baudRate : 0;
            const std::uint64_t wireUs =
                baud == 0 ? 0 : (std::uint64_t{written} * kBitsPerByte * 1000000 + baud - 1) / baud;
            wireEnd_ = platform::tickMicros() + static_cast<std::uint32_t>(wireUs);
        }
        return s;
    }
    platform::SerialStatus read(std::uint8_t* buf, std::size_t n, std::size_t& got) override {
        platform::SerialStatus s = ForwardingDevice::read(buf, n, got);
        if (wireEnd_ && got > 0 && buf[got - 1] == kAckByte) {
            const auto sinceUs = static_cast<std::int32_t>(platform::tickMicros() - *wireEnd_);  // wrap-safe
            meter_.ackDelaysTenths.push_back(sinceUs > 0 ? (static_cast<std::uint32_t>(sinceUs) + 50) / 100 : 0u);
            wireEnd_.reset();
        }
        return s;
    }

private:
    static constexpr std::uint8_t kAckByte = 0xFB;
    static constexpr std::uint64_t kBitsPerByte = 10;  // start, 8 data, stop

    DeviceMeter& meter_;
    std::optional<std::uint32_t> wireEnd_;  // when the last write has left the wire (tickMicros)
};

}  // namespace shell
