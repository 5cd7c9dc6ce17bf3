#include "platform/tick.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<Clock*> installed{nullptr};
}

void ManualClock::advance(std::uint32_t ms) {
    now_ += ms;
    if (hook_) hook_(now_);
}

void installClock(Clock* clock) { installed.store(clock); }

Clock& currentClock() {
    Clock* c = installed.load();
    return c ? *c : systemClock();
}

std::uint32_t tickCount() { return currentClock().now(); }

std::uint32_t tickMicros() { return currentClock().nowMicros(); }

void pauseMs(std::uint32_t ms) { currentClock().pause(ms); }

// Each guard remembers what it replaced, so nested guards must end in reverse order.
ScopedClock::ScopedClock(Clock& clock) : previous_(installed.load()) { installClock(&clock); }
ScopedClock::~ScopedClock() { installClock(previous_); }

}  // namespace platform
