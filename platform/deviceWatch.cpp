#include <memory>
#include <string>
#include <utility>

#include "platform/deviceWatch.h"
#include "platform/tick.h"

namespace platform {

void SlowLook::start(std::string why) {
    if (why.empty()) why = "the system gives no watch";
    if (!on()) next_ = tickCount() + kSlowLookMs;
    why_ = std::move(why);
}

void SlowLook::stop() { why_.clear(); }

std::optional<std::uint32_t> SlowLook::dueTick() const {
    if (!on()) return std::nullopt;
    return next_;
}

bool SlowLook::due() {
    if (!on() || static_cast<std::int32_t>(tickCount() - next_) < 0) return false;
    next_ = tickCount() + kSlowLookMs;
    return true;
}

namespace {

class LookingWatch final : public DeviceWatch {
public:
    explicit LookingWatch(std::string why) { slow_.start(std::move(why)); }
    InputWait prepareWait() override {
        InputWait w;
        w.dueTick = slow_.dueTick();
        return w;
    }
    bool takeChanges() override { return slow_.due(); }
    std::string slowLook() const override { return slow_.why(); }

private:
    SlowLook slow_;
};

}  // namespace

std::unique_ptr<DeviceWatch> makeLookingWatch(std::string why) { return std::make_unique<LookingWatch>(std::move(why)); }

}  // namespace platform
