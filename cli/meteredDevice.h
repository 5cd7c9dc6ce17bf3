// A serial device decorator that keeps count of what passes: bytes written,
// the last configuration applied and whether the device is open. The report
// takes its byte counts from it; tests read the lines and the open state
// the run left behind.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/serial_device.h"

namespace cli {

struct DeviceMeter {
    std::uint64_t bytesWritten = 0;
    std::uint32_t opens = 0;
    bool open = false;
    std::optional<platform::PortConfig> lastApplied;  // what the device last took
};

class MeteredDevice final : public platform::SerialDevice {
public:
    // `meter` must outlive the device.
    MeteredDevice(std::unique_ptr<platform::SerialDevice> inner, DeviceMeter& meter)
        : inner_(std::move(inner)), meter_(meter) {}
    ~MeteredDevice() override { meter_.open = false; }

    platform::SerialStatus open(const std::string& path) override {
        platform::SerialStatus s = inner_->open(path);
        if (s) {
            ++meter_.opens;
            meter_.open = true;
        }
        return s;
    }
    void close() override {
        inner_->close();
        meter_.open = false;
    }
    bool isOpen() const override { return inner_->isOpen(); }
    platform::SerialStatus setBufferSizes(std::uint32_t rx, std::uint32_t tx) override {
        return inner_->setBufferSizes(rx, tx);
    }
    platform::SerialStatus purge() override { return inner_->purge(); }
    platform::SerialStatus apply(const platform::PortConfig& config) override {
        platform::SerialStatus s = inner_->apply(config);
        if (s) meter_.lastApplied = config;
        return s;
    }
    platform::SerialStatus queueCounts(platform::QueueCounts& out) override { return inner_->queueCounts(out); }
    platform::SerialStatus read(std::uint8_t* buf, std::size_t n, std::size_t& got) override {
        return inner_->read(buf, n, got);
    }
    platform::SerialStatus write(const std::uint8_t* buf, std::size_t n, std::size_t& written) override {
        platform::SerialStatus s = inner_->write(buf, n, written);
        meter_.bytesWritten += written;
        return s;
    }

private:
    std::unique_ptr<platform::SerialDevice> inner_;
    DeviceMeter& meter_;
};

}  // namespace cli
