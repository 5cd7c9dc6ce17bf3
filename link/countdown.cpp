#include "link/countdown.h"

#include "platform/tick.h"

void comm::Countdown::start(std::uint32_t ms) {
    duration_ = ms;
    startTick_ = platform::tickCount();
    armed_ = 1;
}

std::uint32_t comm::Countdown::remaining() {
    if (!armed_) return 0;
    const std::uint32_t elapsed = platform::tickCount() - startTick_;  // modulo 2^32
    if (elapsed < duration_) return duration_ - elapsed;
    armed_ = 0;
    return 0;
}

std::uint32_t comm::Countdown::left() const {
    if (!armed_) return 0;
    const std::uint32_t elapsed = platform::tickCount() - startTick_;
    return elapsed < duration_ ? duration_ - elapsed : 0;
}
