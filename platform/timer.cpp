/*
 * Drives periodic timers from the platform tick count. A Timer holds its own state and tells its
 * host only about a real change; RunLoop keeps one entry per running timer, and runUntil()
 * alternates between pausing the clock up to the next due tick and letting runDue() fire handlers.
 * The entries have no lock, so a loop and its timers belong on one thread.
 */
#include "platform/timer.h"

#include <algorithm>
#include <atomic>

#include "platform/tick.h"

namespace platform {

namespace {
std::atomic<TimerHost*> installedHost{nullptr};

// Signed distance from `now` to `due`, safe across the tick wrap.
std::int32_t until(std::uint32_t due, std::uint32_t now) {
    // Holds for distances below 2^31 ms: with due 5 and now 0xFFFFFFFB the difference is 10, so
    // the timer still lies ahead.
    return static_cast<std::int32_t>(due - now);
}
}  // namespace

RunLoop& mainLoop() {
    static RunLoop loop;
    return loop;
}

TimerHost& defaultTimerHost() {
    TimerHost* h = installedHost.load();
    return h ? *h : mainLoop();
}

void installTimerHost(TimerHost* host) { installedHost.store(host); }

Timer::Timer(TimerHost* host) : host_(host ? host : &defaultTimerHost()) {}

Timer::~Timer() {
    if (enabled_) host_->stopTimer(*this);
}

void Timer::setEnabled(bool enabled) { set(enabled, interval_); }
void Timer::setInterval(std::uint32_t ms) { set(enabled_, ms); }

void Timer::set(bool enabled, std::uint32_t interval) {
    if (enabled == enabled_ && interval == interval_) return;  // nothing changes: keep the countdown
    enabled_ = enabled;
    interval_ = interval;
    // An interval of 0 leaves the timer enabled but not running.
    if (enabled_ && interval_ > 0)
        host_->startTimer(*this, interval_);
    else
        host_->stopTimer(*this);
}

void Timer::fire() {
    if (onTimer_) onTimer_();
}

void RunLoop::startTimer(Timer& timer, std::uint32_t intervalMs) {
    stopTimer(timer);
    // Each start takes a new order number, which lets runDue() tell a restarted timer from its
    // stale copy.
    entries_.push_back({&timer, intervalMs, tickCount() + intervalMs, nextOrder_++});
}

void RunLoop::stopTimer(Timer& timer) {
    std::erase_if(entries_, [&](const Entry& e) { return e.timer == &timer; });
}

int RunLoop::runDue() {
    const std::uint32_t now = tickCount();
    // Pick the due timers first: their handlers may start and stop timers.
    std::vector<Entry> due;
    for (const Entry& e : entries_)
        if (until(e.due, now) <= 0) due.push_back(e);
    std::sort(due.begin(), due.end(), [now](const Entry& a, const Entry& b) {
        const auto da = until(a.due, now), db = until(b.due, now);
        return da != db ? da < db : a.order < b.order;
    });
    int fired = 0;
    for (const Entry& d : due) {
        auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const Entry& e) { return e.timer == d.timer && e.order == d.order; });
        if (it == entries_.end()) continue;  // stopped or restarted by an earlier handler
        // Counting from now drops missed periods: due at 100 with interval 50 but run at 230, it
        // fires once and is next due at 280. This comes before fire(), whose handler may change
        // entries_ and invalidate the iterator.
        it->due = now + it->interval;
        Timer* t = it->timer;
        t->fire();
        ++fired;
    }
    return fired;
}

std::optional<std::uint32_t> RunLoop::nextDueIn() const {
    if (entries_.empty()) return std::nullopt;
    const std::uint32_t now = tickCount();
    std::int32_t best = until(entries_.front().due, now);
    for (const Entry& e : entries_) best = std::min(best, until(e.due, now));
    return best <= 0 ? 0u : static_cast<std::uint32_t>(best);
}

bool RunLoop::runUntil(const std::function<bool()>& done, std::uint32_t maxMs) {
    const std::uint32_t start = tickCount();
    for (;;) {
        if (done()) return true;
        const std::uint32_t elapsed = tickCount() - start;
        if (elapsed >= maxMs) return false;
        const auto next = nextDueIn();
        const std::uint32_t left = maxMs - elapsed;
        if (!next) {
            pauseMs(left);
            continue;
        }
        // The cap stops the pause at the limit, and a timer due exactly then still fires before
        // the loop returns.
        if (*next > 0) pauseMs(std::min(*next, left));
        runDue();
    }
}

void RunLoop::runFor(std::uint32_t ms) {
    runUntil([] { return false; }, ms);
}

}  // namespace platform
