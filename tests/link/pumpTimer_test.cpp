#include "link/pumpTimer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "platform/tick.h"
#include "platform/timer.h"

namespace {

struct Counter {
    int calls = 0;
    comm::PumpTimer* seenTask = nullptr;
    bool sawBusy = false;
};

std::int32_t count(void* object, comm::PumpTimer* task) {
    auto* c = static_cast<Counter*>(object);
    ++c->calls;
    c->seenTask = task;
    c->sawBusy = task->busy();
    return 7;  // ignored by the task
}

// Lets the event arrive again while it is still running, as a function that
// runs the event loop would.
std::int32_t reenter(void* object, comm::PumpTimer* task) {
    auto* c = static_cast<Counter*>(object);
    ++c->calls;
    task->onEvent();
    task->onEvent();
    return 0;
}

struct PumpTimerTest : ::testing::Test {
    platform::ManualClock clock{5000};
    platform::ScopedClock use{clock};
    platform::RunLoop loop;
    Counter counter;
    comm::PumpTimer task{&loop};
};

TEST_F(PumpTimerTest, StartsStoppedWithIntervalMinusOne) {
    EXPECT_EQ(task.intervalSetting(), -1);
    EXPECT_TRUE(task.stopped());
    EXPECT_FALSE(task.busy());
    task.setCallback(count, &counter);
    loop.runFor(2000);
    EXPECT_EQ(counter.calls, 0);
}

TEST_F(PumpTimerTest, IntervalZeroRunsEveryMillisecond) {
    task.setCallback(count, &counter);
    EXPECT_EQ(task.setInterval(0), 0);
    EXPECT_EQ(task.intervalSetting(), 0);
    EXPECT_EQ(task.interval(), 1u);
    loop.runFor(25);
    EXPECT_EQ(counter.calls, 25);
    EXPECT_EQ(counter.seenTask, &task);
    EXPECT_TRUE(counter.sawBusy);
    EXPECT_FALSE(task.busy());
}

TEST_F(PumpTimerTest, NegativeIntervalStopsAndIsKept) {
    task.setCallback(count, &counter);
    task.setInterval(10);
    loop.runFor(30);
    ASSERT_EQ(counter.calls, 3);
    EXPECT_EQ(task.setInterval(-5), 1);
    EXPECT_EQ(task.intervalSetting(), -5);
    EXPECT_TRUE(task.stopped());
    EXPECT_EQ(loop.activeTimers(), 0u);
    loop.runFor(100);
    EXPECT_EQ(counter.calls, 3);
}

TEST_F(PumpTimerTest, EventWhileTheFunctionRunsIsDropped) {
    task.setCallback(reenter, &counter);
    task.setInterval(10);
    loop.runFor(30);
    EXPECT_EQ(counter.calls, 3);
    EXPECT_FALSE(task.busy());
}

TEST_F(PumpTimerTest, EventWithoutAFunctionDoesNothing) {
    task.setInterval(1);
    loop.runFor(10);  // events with nothing to call
    task.onEvent();
    EXPECT_FALSE(task.busy());
    task.setCallback(count, &counter);
    loop.runFor(3);
    EXPECT_EQ(counter.calls, 3);
}

// The countdown restarts only when the enabled state or the interval
// really changes.
struct Reset {
    const char* name;
    std::int32_t first;
    std::uint32_t waitMs;
    std::vector<std::int32_t> then;  // applied one after another, at once
    std::uint32_t firesAfterMs;
};

void PrintTo(const Reset& r, std::ostream* os) { *os << r.name; }

class PumpTimerReset : public PumpTimerTest, public ::testing::WithParamInterface<Reset> {};

TEST_P(PumpTimerReset, FirstEventAfterTheLaterSettings) {
    const Reset& r = GetParam();
    task.setCallback(count, &counter);
    task.setInterval(r.first);
    clock.advance(r.waitMs);
    for (std::int32_t n : r.then) task.setInterval(n);
    clock.advance(r.firesAfterMs - 1);
    loop.runDue();
    EXPECT_EQ(counter.calls, 0) << "fired early";
    clock.advance(1);
    loop.runDue();
    EXPECT_EQ(counter.calls, 1);
}

INSTANTIATE_TEST_SUITE_P(Settings, PumpTimerReset,
                         ::testing::Values(Reset{"SameIntervalKeepsTheCountdown", 10, 6, {10}, 4},
                                           Reset{"ChangedIntervalRestarts", 10, 6, {20}, 20},
                                           Reset{"StoppedThenStartedRestarts", 10, 6, {-1, 10}, 10}),
                         [](const ::testing::TestParamInfo<Reset>& info) { return info.param.name; });

}  // namespace
