// A periodic timer component and the hosts that fire it.
//
// Timer behaves like a form library's timer: while enabled it raises its
// event every `interval` milliseconds on the thread that runs its host.
// Changing the enabled state or the interval restarts the countdown; setting
// the same values again leaves a running countdown alone. Late events are not
// queued up: a host that falls behind fires once and counts on from then.
//
// Hosts: RunLoop (our own loop on the platform tick count, used by the
// command-line writer and by tests in virtual time) and the window's host on
// its toolkit's timers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace platform {

class Timer;

class TimerHost {
public:
    virtual ~TimerHost() = default;
    // Begins (or restarts) firing `timer` every `intervalMs` from now.
    virtual void startTimer(Timer& timer, std::uint32_t intervalMs) = 0;
    // Stops firing `timer`; harmless when it is not running.
    virtual void stopTimer(Timer& timer) = 0;
};

// The host that timers created from now on attach to: the one installed with
// installTimerHost(), else mainLoop().
TimerHost& defaultTimerHost();
void installTimerHost(TimerHost* host);

class Timer {
public:
    // Attaches to `host`, or to defaultTimerHost() when null. Starts disabled
    // with an interval of 1000 ms.
    explicit Timer(TimerHost* host = nullptr);
    virtual ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void setEnabled(bool enabled);
    void setInterval(std::uint32_t ms);
    // Both at once: restarts the countdown only if either really changes.
    void set(bool enabled, std::uint32_t ms);
    bool enabled() const { return enabled_; }
    std::uint32_t interval() const { return interval_; }

    void setOnTimer(std::function<void()> handler) { onTimer_ = std::move(handler); }

    // Raises the timer event; hosts call this.
    void fire();

private:
    TimerHost* host_;
    bool enabled_ = false;
    std::uint32_t interval_ = 1000;
    std::function<void()> onTimer_;
};

// Our own event loop: fires due timers by the platform tick count. With a
// ManualClock installed it jumps straight to the next due time, so whole
// exchanges run in virtual time.
class RunLoop final : public TimerHost {
public:
    void startTimer(Timer& timer, std::uint32_t intervalMs) override;
    void stopTimer(Timer& timer) override;

    // Fires every timer that is due now, earliest first; returns how many fired.
    int runDue();
    // Milliseconds until the next timer is due (0 when one is due now), or
    // nothing when no timer runs.
    std::optional<std::uint32_t> nextDueIn() const;
    // Fires timers until `done()` holds or `maxMs` have passed on the clock,
    // pausing the clock between events. Returns whether `done()` held.
    bool runUntil(const std::function<bool()>& done, std::uint32_t maxMs);
    // Fires timers for `ms` milliseconds of clock time.
    void runFor(std::uint32_t ms);
    // Number of running timers.
    std::size_t activeTimers() const { return entries_.size(); }

private:
    struct Entry {
        Timer* timer;
        std::uint32_t interval;
        std::uint32_t due;
        std::uint64_t order;
    };
    std::vector<Entry> entries_;
    std::uint64_t nextOrder_ = 0;
};

// The process's own loop, the default timer host.
RunLoop& mainLoop();

}  // namespace platform
