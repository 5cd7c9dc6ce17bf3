// The tick count on Windows: milliseconds of the performance counter, which
// counts from the system's start like GetTickCount and wraps the same way
// in 32 bits. GetTickCount itself moves in steps of the system timer (about
// 16 ms, under wine as well), so a 1 ms timer on it fires only every 16 ms
// and each engine step that waits for its next tick loses that much.
#include <windows.h>

#include "platform/tick.h"

namespace platform {

namespace {

class PerformanceCounterClock final : public Clock {
public:
    PerformanceCounterClock() { QueryPerformanceFrequency(&frequency_); }

    std::uint32_t now() override {
        LARGE_INTEGER c;
        QueryPerformanceCounter(&c);
        const auto ticks = static_cast<unsigned long long>(c.QuadPart);
        const auto perSecond = static_cast<unsigned long long>(frequency_.QuadPart);
        const unsigned long long ms = ticks / perSecond * 1000u + ticks % perSecond * 1000u / perSecond;
        return static_cast<std::uint32_t>(ms);  // wraps modulo 2^32 by design
    }

    std::uint32_t nowMicros() override {
        LARGE_INTEGER c;
        QueryPerformanceCounter(&c);
        const auto ticks = static_cast<unsigned long long>(c.QuadPart);
        const auto perSecond = static_cast<unsigned long long>(frequency_.QuadPart);
        const unsigned long long us = ticks / perSecond * 1000000u + ticks % perSecond * 1000000u / perSecond;
        return static_cast<std::uint32_t>(us);
    }

    void pause(std::uint32_t ms) override { Sleep(ms); }

private:
    LARGE_INTEGER frequency_{};
};

}  // namespace

Clock& systemClock() {
    static PerformanceCounterClock clock;
    return clock;
}

}  // namespace platform
