#include <windows.h>

#include "platform/tick.h"

namespace platform {

namespace {

// The system's own millisecond tick: it wraps after 49.7 days, which the
// callers' unsigned subtraction already takes.
class TickCountClock final : public Clock {
public:
    std::uint32_t now() override { return GetTickCount(); }
    void pause(std::uint32_t ms) override { Sleep(ms); }
};

}  // namespace

Clock& systemClock() {
    static TickCountClock clock;
    return clock;
}

}  // namespace platform
