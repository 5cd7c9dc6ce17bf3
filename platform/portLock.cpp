#include "platform/portLock.h"

#include <utility>

#include "platform/forwardingDevice.h"

namespace platform {

std::string PortLock::describe(const std::optional<PortHolder>& holder) {
    if (!holder) return "another copy of this tool";
    return (holder->program.empty() ? std::string("this tool") : holder->program) + " (process " +
           std::to_string(holder->pid) + "), another copy of this tool";
}

namespace {

class LockedDevice final : public ForwardingDevice {
public:
    explicit LockedDevice(std::unique_ptr<SerialDevice> inner) : ForwardingDevice(std::move(inner)) {}
    // The port closes before its lock goes.
    ~LockedDevice() override { close(); }

    SerialStatus open(const std::string& path) override {
        if (isOpen()) return ForwardingDevice::open(path);  // says it is open already
        if (lock_.acquire(path) == PortLock::Outcome::Held)
            return {SerialError::Busy, 0, "open " + path + ": held by " + lock_.holder()};
        SerialStatus s = ForwardingDevice::open(path);
        if (!s.ok()) lock_.release();
        return s;
    }

    void close() override {
        ForwardingDevice::close();
        lock_.release();
    }

private:
    PortLock lock_;
};

}  // namespace

std::unique_ptr<SerialDevice> withPortLock(std::unique_ptr<SerialDevice> device) {
    return std::make_unique<LockedDevice>(std::move(device));
}

}  // namespace platform
