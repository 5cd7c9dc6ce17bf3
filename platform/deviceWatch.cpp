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

}  // namespace platform
