/*
 * Checks timers and their run loop against a hand-driven clock, so the expected counts are exact
 * and no real time passes. The fixture installs the clock before it makes the loop; the tests then
 * either let runFor move the time or advance the clock themselves and call runDue.
 */
#include <gtest/gtest.h>

#include "platform/tick.h"
#include "platform/timer.h"

namespace {

struct Fixture : ::testing::Test {
    platform::ManualClock clock{1000};
    platform::ScopedClock use{clock};
    platform::RunLoop loop;
};

using RunLoopTest = Fixture;

TEST_F(RunLoopTest, FiresEveryIntervalInVirtualTime) {
    platform::Timer t(&loop);
    int fired = 0;
    t.setOnTimer([&] { ++fired; });
    t.set(true, 10);
    // Due at 1010, 1020 and so on up to 1090: nine firings, with 5 ms left over.
    loop.runFor(95);
    EXPECT_EQ(fired, 9);
    EXPECT_EQ(clock.now(), 1095u);
}

TEST_F(RunLoopTest, SameSettingsKeepTheCountdownChangedOnesRestartIt) {
    platform::Timer t(&loop);
    int fired = 0;
    t.setOnTimer([&] { ++fired; });
    t.set(true, 10);
    clock.advance(6);
    t.set(true, 10);  // unchanged: still due at +10
    clock.advance(4);
    loop.runDue();
    EXPECT_EQ(fired, 1);
    clock.advance(6);
    // It is 1016 now, so the next firing moves from 1020 to 1036.
    t.set(true, 20);  // changed: due 20 from now
    clock.advance(19);
    loop.runDue();
    EXPECT_EQ(fired, 1);
    clock.advance(1);
    loop.runDue();
    EXPECT_EQ(fired, 2);
}

TEST_F(RunLoopTest, HandlerMayStopItselfAndOthers) {
    platform::Timer a(&loop), b(&loop);
    int fa = 0, fb = 0;
    a.setOnTimer([&] { ++fa; a.setEnabled(false); b.setEnabled(false); });
    b.setOnTimer([&] { ++fb; });
    a.set(true, 5);
    b.set(true, 5);
    // Both are due at 1005; a runs first and stops b before its turn.
    loop.runFor(20);
    EXPECT_EQ(fa, 1);
    EXPECT_EQ(fb, 0);
    EXPECT_EQ(loop.activeTimers(), 0u);
}

TEST_F(RunLoopTest, WorksAcrossTheTickWrap) {
    // 16 ticks before the 32-bit wrap, so the second firing falls on tick 0.
    clock.set(0xFFFFFFF0u);
    platform::Timer t(&loop);
    int fired = 0;
    t.setOnTimer([&] { ++fired; });
    t.set(true, 8);
    loop.runFor(40);
    EXPECT_EQ(fired, 5);
}

TEST(ManualClockTest, PauseAdvancesAndCallsTheHook) {
    platform::ManualClock clock(5);
    platform::ScopedClock use(clock);
    std::uint32_t seen = 0;
    clock.onAdvance([&](std::uint32_t t) { seen = t; });
    platform::pauseMs(100);
    EXPECT_EQ(platform::tickCount(), 105u);
    EXPECT_EQ(seen, 105u);
}

}  // namespace
