// A one-shot countdown in milliseconds, read by polling.
//
// Elapsed time is the unsigned difference of two tick counts, so the
// countdown stays right across the wrap of the 32-bit tick counter.
#pragma once

#include <cstdint>

namespace comm {

class Countdown {
public:
    Countdown() = default;

    // Arms the countdown with `ms` from the current tick, from any state.
    void start(std::uint32_t ms);
    // Time left; 0 when never armed or when the time is up. The first call
    // that finds the time up disarms.
    std::uint32_t remaining();
    // The same time left, without disarming: for a heartbeat that needs to
    // know how long it may sleep.
    std::uint32_t left() const;

private:
    std::uint32_t duration_ = 0;
    std::uint32_t startTick_ = 0;
    std::int32_t armed_ = 0;
};

}  // namespace comm
