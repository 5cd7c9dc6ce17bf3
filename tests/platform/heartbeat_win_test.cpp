// The heartbeat's wait on Windows in real time: WaitForMultipleObjects over
// its wake event, the caller's handles and its timer.
#include "platform/heartbeat.h"

#include <gtest/gtest.h>

#include <windows.h>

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
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Event() { CloseHandle(h); }
};

TEST(RealWaitWin, ASignalledHandleEndsAWaitWithNoLimit) {
    Event radio;
    Heartbeat beat;
    InputWait in;
    in.handle = reinterpret_cast<platform::NativeHandle>(radio.h);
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
    EXPECT_GE(msSince(t0), 25.0);
    EXPECT_LT(msSince(t0), 2000.0);
}

TEST(RealWaitWin, AWakeEndsAWaitAndAPauseIsNotCutShortByOne) {
    Heartbeat beat;
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        beat.wake();
    });
    EXPECT_TRUE(beat.beat(platform::TickNeed{}).woken);
    waker.join();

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
        EXPECT_GE(msSince(t0), ms - 0.1) << ms;
        EXPECT_LT(msSince(t0), ms + 2000.0) << ms;
    }
}

}  // namespace
