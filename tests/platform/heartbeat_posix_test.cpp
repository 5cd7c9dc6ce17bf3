// The heartbeat's wait on POSIX: poll() on real descriptors in real time,
// with faults put in through the poll entry of the call table.
#include "platform/heartbeat.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/posix/posixIo.h"
#include "platform/tick.h"

namespace {

using platform::Heartbeat;
using platform::InputWait;
using platform::NativeHandle;
using platform::TickNeed;
using SteadyClock = std::chrono::steady_clock;

struct Pipe {
    int r = -1, w = -1;
    Pipe() {
        int p[2];
        if (::pipe(p) == 0) {
            r = p[0];
            w = p[1];
        }
    }
    ~Pipe() {
        closeWrite();
        if (r >= 0) ::close(r);
    }
    // The ! is needed because a plain cast to void does not quiet GCC's warning about write's
    // unused result.
    void put() const { (void)!::write(w, "x", 1); }
    void closeWrite() {
        if (w >= 0) ::close(w);
        // Marks the end as closed, so that the destructor does not close the same number a second
        // time.
        w = -1;
    }
};

InputWait onHandle(NativeHandle h) {
    InputWait in;
    in.handle = h;
    return in;
}
double msSince(SteadyClock::time_point t0) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count();
}

// A real descriptor is looked at even under a manual clock: the waiting byte ends the beat at tick
// 100, where the 50 ms timer would have moved the clock to 150.
TEST(VirtualWait, AReadableExtraHandleEndsTheWaitWithoutAJump) {
    platform::ManualClock clock(100);
    platform::ScopedClock use(clock);
    Pipe stdinLike;
    stdinLike.put();
    Heartbeat beat;
    const NativeHandle extras[] = {stdinLike.r};
    const Heartbeat::Woke got = beat.beat(TickNeed{}, 50u, extras);
    EXPECT_EQ(got.extras, 1u);
    EXPECT_EQ(clock.now(), 100u);
}

// ---- real time: poll() through the call table --------------------------------

TEST(RealWait, InputOnAHandleEndsAWaitWithNoLimitAtOnce) {
    Pipe radio;
    Heartbeat beat;
    const InputWait inputs[] = {onHandle(radio.r)};
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        radio.put();
    });
    const auto t0 = SteadyClock::now();
    Heartbeat::Wait w;
    w.inputs = inputs;
    const Heartbeat::Woke got = beat.wait(w);
    const double ms = msSince(t0);
    sender.join();
    EXPECT_EQ(got.inputs, 1u);
    EXPECT_FALSE(got.timedOut);
    // The sender's 30 ms may begin before t0 is taken, so the lower bound is 25.
    EXPECT_GE(ms, 25.0);
    EXPECT_LT(ms, 2000.0);  // a loaded machine still answers well within this
}

TEST(RealWait, AWakeFromAnotherThreadEndsAWaitWithNoLimit) {
    Heartbeat beat;
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        beat.wake();
    });
    // An empty need brings no limit and no input, so only the wake can end this beat.
    const Heartbeat::Woke got = beat.beat(TickNeed{});
    waker.join();
    EXPECT_TRUE(got.woken);
    EXPECT_FALSE(got.never);
}

TEST(RealWait, AWakeBeforeTheWaitIsKeptAndAPauseIsNotCutShort) {
    Heartbeat beat;
    beat.wake();
    beat.wake();  // two wakes are one
    const auto t0 = SteadyClock::now();
    TickNeed again;
    again.again = true;
    EXPECT_TRUE(beat.beat(again).timedOut);
    EXPECT_GE(msSince(t0), 1.0);
    EXPECT_TRUE(beat.beat(TickNeed{}).woken);
    Heartbeat::Wait w;
    w.timeoutMs = 5;
    // The beat above used up both wakes; one left over would end this wait before its 5 ms.
    EXPECT_TRUE(beat.wait(w).timedOut);
}

// The pipe holds no data, only a hang-up. Unless that counts as ready, the wait would run to its
// 2000 ms limit.
TEST(RealWait, AHungUpHandleCountsAsReady) {
    Pipe radio;
    radio.closeWrite();
    Heartbeat beat;
    // The empty first entry keeps its place: the pipe has index 1, so its bit is 2.
    const InputWait inputs[] = {InputWait{}, onHandle(radio.r)};
    Heartbeat::Wait w;
    w.inputs = inputs;
    w.timeoutMs = 2000;
    EXPECT_EQ(beat.wait(w).inputs, 2u);
}

TEST(RealWait, NothingThatCouldEndItReturnsAtOnce) {
    Heartbeat beat;
    Heartbeat::Wait w;
    // With no input, no limit and no wake, a sleep here would last for ever.
    w.wakeable = false;
    EXPECT_TRUE(beat.wait(w).never);
}

TEST(RealWait, ASignalRestartsThePollWithTheTimeLeft) {
    std::vector<int> timeouts;
    // The first call plays a signal that arrives after 10 ms; later calls go to the real poll.
    // Each records the timeout it was given.
    auto poll = [&](pollfd* fds, nfds_t n, int timeoutMs) {
        timeouts.push_back(timeoutMs);
        if (timeouts.size() == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            errno = EINTR;
            return -1;
        }
        return platform::posix::realPosixIo().poll(fds, n, timeoutMs);
    };
    Heartbeat beat(platform::posix::makePosixWaitBackend(poll));
    const auto t0 = SteadyClock::now();
    Heartbeat::Wait w;
    w.timeoutMs = 40;
    EXPECT_TRUE(beat.wait(w).timedOut);
    EXPECT_GE(msSince(t0), 40.0);
    ASSERT_GE(timeouts.size(), 2u);
    EXPECT_EQ(timeouts[0], 40);
    // 40 less the 10 already slept leaves 30; the 1 more allows for rounding to whole
    // milliseconds.
    EXPECT_LE(timeouts[1], 31);  // what was left after the 10 ms before the signal
}

TEST(RealWait, AFailingPollRestsATickInsteadOfSpinning) {
    int calls = 0;
    auto poll = [&](pollfd*, nfds_t, int) {
        ++calls;
        errno = EINVAL;
        return -1;
    };
    Heartbeat beat(platform::posix::makePosixWaitBackend(poll));
    const auto t0 = SteadyClock::now();
    Heartbeat::Wait w;  // no limit at all
    const Heartbeat::Woke got = beat.wait(w);
    EXPECT_TRUE(got.timedOut);
    // EINVAL is not retried as EINTR is: one call, then a rest of at least 1 ms reported as a
    // timeout, so a caller that loops does not keep the processor busy.
    EXPECT_EQ(calls, 1);
    EXPECT_GE(msSince(t0), 1.0);
}

}  // namespace
