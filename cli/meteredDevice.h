// A serial device decorator that keeps count of what passes: bytes written,
// the last configuration applied and whether the device is open. The report
// takes its byte counts from it; tests read the lines and the open state
// the run left behind.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/forwarding_device.h"

namespace cli {

struct DeviceMeter {
    std::uint64_t bytesWritten = 0;
    std::uint32_t opens = 0;
    bool open = false;
    std::optional<platform::PortConfig> lastApplied;  // what the device last took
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
        return s;
    }

private:
    DeviceMeter& meter_;
};

}  // namespace cli
