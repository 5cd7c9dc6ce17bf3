// platform::Timer on Qt: one precise QTimer per running timer, firing on the
// thread that created the host (the user-interface thread). The link's
// transmit pump runs on it in the window.
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/timer.h"

class QTimer;

namespace app {

class QtTimerHost final : public platform::TimerHost {
public:
    QtTimerHost();
    ~QtTimerHost() override;
    QtTimerHost(const QtTimerHost&) = delete;
    QtTimerHost& operator=(const QtTimerHost&) = delete;

    void startTimer(platform::Timer& timer, std::uint32_t intervalMs) override;
    void stopTimer(platform::Timer& timer) override;

    // Timers running now.
    std::size_t activeTimers() const;
    // Runs after every timer event (the window wakes its tick thread, so
    // what the pump did is seen by the next tick at once); empty: nothing.
    void setAfterFire(std::function<void()> hook) { afterFire_ = std::move(hook); }

private:
    std::unordered_map<platform::Timer*, std::unique_ptr<QTimer>> timers_;
    // QTimers stopped from inside their own timeout: deleted once it returns.
    std::vector<std::unique_ptr<QTimer>> retired_;
    std::vector<platform::Timer*> firing_;  // timers whose events are running, innermost last
    std::function<void()> afterFire_;
};

}  // namespace app
