#include "app/qtTimerHost.h"

#include <algorithm>

#include <QTimer>

namespace app {

QtTimerHost::QtTimerHost() = default;
QtTimerHost::~QtTimerHost() = default;

void QtTimerHost::startTimer(platform::Timer& timer, std::uint32_t intervalMs) {
    if (firing_.empty()) retired_.clear();
    auto& slot = timers_[&timer];
    if (!slot) {
        slot = std::make_unique<QTimer>();
        slot->setTimerType(Qt::PreciseTimer);
        platform::Timer* t = &timer;
        QObject::connect(slot.get(), &QTimer::timeout, [this, t] {
            firing_.push_back(t);  // a handler may run a nested event loop
            t->fire();
            firing_.pop_back();
            if (afterFire_) afterFire_();
        });
    }
    slot->start(static_cast<int>(intervalMs));  // restarts the countdown
}

void QtTimerHost::stopTimer(platform::Timer& timer) {
    auto it = timers_.find(&timer);
    if (it == timers_.end()) return;
    it->second->stop();
    // A timer stopped from its own event must outlive that event's handler.
    if (std::find(firing_.begin(), firing_.end(), &timer) != firing_.end()) retired_.push_back(std::move(it->second));
    timers_.erase(it);
}

std::size_t QtTimerHost::activeTimers() const {
    std::size_t n = 0;
    for (const auto& [t, q] : timers_) n += q->isActive() ? 1 : 0;
    return n;
}

}  // namespace app
