// A serial device that passes every call to another one. Decorators derive
// from it and override only the calls they watch.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/serialDevice.h"

namespace platform {

class ForwardingDevice : public SerialDevice {
public:
    explicit ForwardingDevice(std::unique_ptr<SerialDevice> inner = nullptr) : inner_(std::move(inner)) {}

    SerialStatus open(const std::string& path) override { return inner_->open(path); }
    void close() override { inner_->close(); }
    bool isOpen() const override { return inner_->isOpen(); }
    SerialStatus setBufferSizes(std::uint32_t rxBytes, std::uint32_t txBytes) override {
        return inner_->setBufferSizes(rxBytes, txBytes);
    }
    SerialStatus purge() override { return inner_->purge(); }
    SerialStatus apply(const PortConfig& config) override { return inner_->apply(config); }
    SerialStatus queueCounts(QueueCounts& out) override { return inner_->queueCounts(out); }
    SerialStatus read(std::uint8_t* buf, std::size_t n, std::size_t& got) override {
        return inner_->read(buf, n, got);
    }
    SerialStatus write(const std::uint8_t* buf, std::size_t n, std::size_t& written) override {
        return inner_->write(buf, n, written);
    }
    InputWait prepareInputWait() override { return inner_->prepareInputWait(); }

protected:
    // For a decorator that can make its inner device only once its own
    // members exist, and must drop it before they go.
    void setInner(std::unique_ptr<SerialDevice> inner) { inner_ = std::move(inner); }

private:
    std::unique_ptr<SerialDevice> inner_;
};

}  // namespace platform
