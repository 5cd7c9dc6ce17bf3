// The one source of time for the whole program.
//
// tickCount() is a 32-bit millisecond counter that wraps modulo 2^32, like
// the tick counter the engine was designed around. Callers compare two ticks
// by unsigned subtraction only, so the wrap is harmless.
//
// Tests install a ManualClock and move time themselves; pauseMs() then
// advances the clock instead of sleeping, so a busy wait costs no real time.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds, wrapping modulo 2^32.
    virtual std::uint32_t now() = 0;
    // Microseconds of the same clock, wrapping modulo 2^32 (about 71
    // minutes): for figures finer than a tick. A clock that knows only
    // milliseconds gives those.
    virtual std::uint32_t nowMicros() { return now() * 1000u; }
    // Lets `ms` milliseconds pass: a real clock sleeps, a manual one advances.
    virtual void pause(std::uint32_t ms) = 0;
    // True for a clock whose time moves only when told: waits then jump
    // ahead through pause() instead of blocking.
    virtual bool isVirtual() const { return false; }
};

// A clock that moves only when told to. Not thread-safe: tests drive it from
// one thread.
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::uint32_t start = 0) : now_(start) {}
    std::uint32_t now() override { return now_; }
    void pause(std::uint32_t ms) override { advance(ms); }
    bool isVirtual() const override { return true; }

    void set(std::uint32_t t) { now_ = t; }
    void advance(std::uint32_t ms);

    // Called after every advance with the new time; lets a test keep
    // something else (a simulated device, say) in step with the clock.
    void onAdvance(std::function<void(std::uint32_t)> hook) { hook_ = std::move(hook); }

private:
    std::uint32_t now_;
    std::function<void(std::uint32_t)> hook_;
};

// The monotonic clock of the operating system.
Clock& systemClock();

// Current tick of the installed clock (the system clock unless a test
// installed another).
std::uint32_t tickCount();

// Microseconds of the installed clock, wrapping modulo 2^32; compared by
// unsigned subtraction over spans shorter than the wrap, as ticks are.
std::uint32_t tickMicros();

// Waits `ms` milliseconds on the installed clock.
void pauseMs(std::uint32_t ms);

// Installs `clock` for the whole process; nullptr restores the system clock.
// The clock must outlive its installation.
void installClock(Clock* clock);
Clock& currentClock();

// Installs a clock for the lifetime of the guard, then restores the previous one.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* previous_;
};

}  // namespace platform
