// The heartbeat's wait on Windows in real time: WaitForMultipleObjects over
// its wake event, the caller's handles and its timer.
#include "platform/heartbeat.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>

#include "platform/win/waitCalls.h"

#include <chrono>
#include <thread>

namespace {

using platform::Heartbeat;
using platform::InputWait;
using SteadyClock = std::chrono::steady_clock;

double msSince(SteadyClock::time_point t0) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count();
}

struct Event {
    // Manual-reset and unsignalled at first: once set it stays set, so a wait that starts late
    // still sees it.
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Event() { CloseHandle(h); }
};

TEST(RealWaitWin, ASignalledHandleEndsAWaitWithNoLimit) {
    Event radio;
    Heartbeat beat;
    InputWait in;
    in.handle = reinterpret_cast<platform::NativeHandle>(radio.h);
    // The empty first entry keeps its place, so the event at index 1 reports as bit value 2.
    const InputWait inputs[] = {InputWait{}, in};
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        SetEvent(radio.h);
    });
    const auto t0 = SteadyClock::now();
    Heartbeat::Wait w;
    w.inputs = inputs;
    const Heartbeat::Woke got = beat.wait(w);
    sender.join();
    EXPECT_EQ(got.inputs, 2u);
    // The sender's 30 ms may begin before t0 is taken, hence the lower bound of 25.
    EXPECT_GE(msSince(t0), 25.0);
    EXPECT_LT(msSince(t0), 2000.0);
}

TEST(RealWaitWin, AWakeEndsAWaitAndAPauseIsNotCutShortByOne) {
    Heartbeat beat;
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        beat.wake();
    });
    // A wake that comes before the wait has begun is kept, so the order of the two threads does
    // not matter.
    EXPECT_TRUE(beat.beat(platform::TickNeed{}).woken);
    waker.join();

    // This wake is pending before the pause starts, and the pause must still run its full time.
    beat.wake();
    platform::TickNeed again;
    again.again = true;
    const auto t0 = SteadyClock::now();
    EXPECT_TRUE(beat.beat(again).timedOut);
    EXPECT_GE(msSince(t0), 0.9);
    EXPECT_TRUE(beat.beat(platform::TickNeed{}).woken);  // the wake was kept
}

TEST(RealWaitWin, ALimitEndsTheWaitNoEarlier) {
    Heartbeat beat;
    for (std::uint32_t ms : {1u, 5u, 30u}) {
        Heartbeat::Wait w;
        w.timeoutMs = ms;
        const auto t0 = SteadyClock::now();
        EXPECT_TRUE(beat.wait(w).timedOut) << ms;
        // The 0.1 ms allows for a small difference between the system's timer and steady_clock.
        EXPECT_GE(msSince(t0), ms - 0.1) << ms;
        EXPECT_LT(msSince(t0), ms + 2000.0) << ms;
    }
}

}  // namespace

namespace {

// Windows before 10 1803: no high-resolution waitable timer.
struct OldTimers {
    int begun = 0, ended = 0;
    // The returned calls point back at this object, which must outlive the backend made from them.
    platform::win::WaitCalls calls() {
        platform::win::WaitCalls c;
        // A null handle tells the backend that there is no such timer, which leaves it to raise
        // the system's timer period.
        c.createHighResolutionTimer = [] { return HANDLE{nullptr}; };
        c.timeBeginPeriod = [this](UINT ms) {
            EXPECT_EQ(ms, 1u);
            ++begun;
            return UINT{TIMERR_NOERROR};
        };
        c.timeEndPeriod = [this](UINT ms) {
            // Windows wants each timeBeginPeriod matched by a timeEndPeriod with the same value.
            EXPECT_EQ(ms, 1u);
            ++ended;
            return UINT{TIMERR_NOERROR};
        };
        return c;
    }
};

TEST(OldWindowsTimers, AOneMillisecondPeriodWhileWaitsHaveALimitAndNotAtRest) {
    OldTimers old;
    {
        // The inner scope destroys the backend before the last check, so that its closing
        // timeEndPeriod is counted.
        auto backend = platform::win::makeWinWaitBackend(old.calls());
        // A write: every wait has a limit; the period is set once.
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(backend->wait({}, 1, true).timedOut);
        EXPECT_EQ(old.begun, 1);
        EXPECT_EQ(old.ended, 0);
        // Resting (no limit, ended by a wake): the system's period again.
        backend->wake();
        EXPECT_TRUE(backend->wait({}, std::nullopt, true).woken);
        EXPECT_EQ(old.ended, 1);
        // The next write sets it again; the backend's end puts it back.
        EXPECT_TRUE(backend->wait({}, 1, true).timedOut);
        EXPECT_EQ(old.begun, 2);
    }
    // One end came from the wait without a limit and one from the backend's destruction, matching
    // the two begins.
    EXPECT_EQ(old.ended, 2);
}

TEST(OldWindowsTimers, AHighResolutionTimerLeavesThePeriodAlone) {
    OldTimers old;
    platform::win::WaitCalls c = old.calls();
    // Only the timer's creation is real; the period calls are still the counting ones, so any use
    // of them would show.
    c.createHighResolutionTimer = platform::win::realWaitCalls().createHighResolutionTimer;
    auto backend = platform::win::makeWinWaitBackend(c);
    EXPECT_TRUE(backend->wait({}, 1, true).timedOut);
    // Destroyed before the check, so that a timeEndPeriod on the way out would be counted too.
    backend.reset();
    EXPECT_EQ(old.begun + old.ended, 0);
}

// A wait far from its limit sleeps on the plain timeout and sets the fine
// timer only for the last stretch: a wait that input ends first, as each
// one for an acknowledgement does, costs no timer calls, and one that runs
// to its limit still ends no earlier than it.
TEST(HighResolutionTimer, OnlyTheLastStretchOfALongWaitUsesIt) {
    int sets = 0, cancels = 0;
    platform::win::WaitCalls c = platform::win::realWaitCalls();
    const auto set = c.setTimer;
    const auto cancel = c.cancelTimer;
    c.setTimer = [&](HANDLE t, LONGLONG due) {
        ++sets;
        return set(t, due);
    };
    c.cancelTimer = [&](HANDLE t) {
        ++cancels;
        return cancel(t);
    };
    auto backend = platform::win::makeWinWaitBackend(c);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    const platform::NativeHandle handles[] = {reinterpret_cast<platform::NativeHandle>(event)};
    std::thread signal([event] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        SetEvent(event);
    });
    EXPECT_EQ(backend->wait(handles, 2000u, true).ready, 1u);
    signal.join();
    EXPECT_EQ(sets, 0);
    EXPECT_EQ(cancels, 0);

    ResetEvent(event);
    const auto t0 = SteadyClock::now();
    EXPECT_TRUE(backend->wait(handles, 100u, true).timedOut);
    EXPECT_GE(msSince(t0), 100 - 0.1);
    EXPECT_GE(sets, 1);  // the last stretch
    EXPECT_EQ(cancels, sets);
    CloseHandle(event);
}

}  // namespace
