#include "shell/portArrival.h"

#include "platform/tick.h"

namespace shell {

PortArrival::PortArrival(std::int32_t portNumber, PortPlan plan, const platform::PortSurvey& survey,
                         DeviceWatchMaker makeWatch)
    : portNumber_(portNumber), plan_(std::move(plan)), survey_(survey), makeWatch_(std::move(makeWatch)) {}

PortArrival::~PortArrival() = default;

PortArrival::Status PortArrival::look() {
    device_ = lookUpPort(portNumber_, plan_, survey_);
    // A number that leads nowhere a device could appear (a refused [Ports]
    // value, no path at all) is left to the open, which explains it.
    // So is an identity that fits several devices: waiting would not choose.
    if (device_.refused || device_.path.empty() || device_.simulated || device_.fitting.size() > 1) {
        watch_.reset();
        settleEnd_.reset();
        return Status::Present;
    }
    if (device_.present && !watch_) return Status::Present;  // there from the start
    if (!device_.present && survey_.absent && !survey_.absent(device_.path)) {
        // Something else is there, or nothing ever can be.
        watch_.reset();
        settleEnd_.reset();
        return Status::Present;
    }
    if (!watch_) {
        why_.clear();
        watch_ = makeWatch_ ? makeWatch_({watchPath(device_)}, why_) : nullptr;
        if (!watch_) {
            if (why_.empty()) why_ = "no way to watch for devices";
            return Status::CannotWatch;
        }
        // It may have come while the watch was being made.
        device_ = lookUpPort(portNumber_, plan_, survey_);
        if (device_.present) settleEnd_ = platform::tickCount() + kArrivalSettleMs;
    }
    return decide(device_.present);
}

PortArrival::Status PortArrival::changed() {
    if (watch_) watch_->takeChanges();
    return look();
}

PortArrival::Status PortArrival::decide(bool present) {
    if (!present) {
        settleEnd_.reset();
        return Status::Absent;
    }
    if (!settleEnd_) settleEnd_ = platform::tickCount() + kArrivalSettleMs;
    if (static_cast<std::int32_t>(platform::tickCount() - *settleEnd_) < 0) return Status::Settling;
    watch_.reset();
    settleEnd_.reset();
    return Status::Present;
}

std::string PortArrival::newSlowLook() {
    if (slowLookSaid_ || !watch_) return {};
    std::string why = watch_->slowLook();
    slowLookSaid_ = !why.empty();
    return why;
}

platform::InputWait PortArrival::prepareWait() {
    platform::InputWait w;
    if (watch_) w = watch_->prepareWait();
    if (settleEnd_) w.dueTick = *settleEnd_;
    return w;
}

}  // namespace shell
