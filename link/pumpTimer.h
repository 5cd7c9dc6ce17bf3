// A periodic timer that runs one function with one object on every event.
// The link's transmit pump runs on one.
//
// setInterval(n): n < 0 stops the timer; n >= 0 runs it every max(n, 1) ms.
// An event that arrives while the function still runs (because it let the
// event loop run) is dropped, not queued.
#pragma once

#include <cstdint>

#include "platform/timer.h"

namespace comm {

class PumpTimer : public platform::Timer {
public:
    using Function = std::int32_t (*)(void* object, PumpTimer* task);

    // Attaches to `host`, or to the platform's default timer host.
    explicit PumpTimer(platform::TimerHost* host = nullptr);

    void setCallback(Function function, void* object);
    // Returns the stopped flag: 1 when the timer is now disabled.
    std::int32_t setInterval(std::int32_t n);

    std::int32_t intervalSetting() const { return interval_; }
    bool busy() const { return busy_ != 0; }
    bool stopped() const { return stopped_ != 0; }

    // The timer event; public so that tests can raise it directly.
    void onEvent();

private:
    Function function_ = nullptr;
    void* object_ = nullptr;
    std::int32_t interval_ = -1;
    std::int32_t busy_ = 0;
    std::int32_t stopped_ = 1;
};

}  // namespace comm
