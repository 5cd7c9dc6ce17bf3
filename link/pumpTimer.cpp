#include "link/pumpTimer.h"

comm::PumpTimer::PumpTimer(platform::TimerHost* host) : platform::Timer(host) {
    setInterval(-1);
    setOnTimer([this] { onEvent(); });
    busy_ = 0;
}

void comm::PumpTimer::setCallback(Function function, void* object) {
    function_ = function;
    object_ = object;
}

std::int32_t comm::PumpTimer::setInterval(std::int32_t n) {
    interval_ = n;
    if (n < 0)
        platform::Timer::setEnabled(false);
    else
        platform::Timer::set(true, n == 0 ? 1u : static_cast<std::uint32_t>(n));
    stopped_ = platform::Timer::enabled() ? 0 : 1;
    return stopped_;
}

void comm::PumpTimer::onEvent() {
    if (busy_ || !function_) return;
    busy_ = 1;
    function_(object_, this);  // result ignored
    busy_ = 0;
}
