/*
 * Drives Heartbeat under a manual clock, so that no wait takes real time and the clock's jump
 * shows how long it would have slept. One table gives wait() its inputs, limit and pending wake;
 * the other gives beat() a tick's need and the caller's next timer. Each test installs the clock
 * before it makes its Heartbeat. A test between the tables follows one wake through three beats:
 * held off, taken, gone.
 */
#include "platform/heartbeat.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/tick.h"

namespace {

using platform::Heartbeat;
using platform::InputWait;
using platform::NativeHandle;
using platform::TickNeed;

InputWait dueAt(std::uint32_t tick) {
    InputWait in;
    in.dueTick = tick;
    return in;
}
InputWait pollOnly() {
    InputWait in;
    in.pollOnly = true;
    return in;
}
InputWait ready() {
    InputWait in;
    in.ready = true;
    return in;
}


// gtest takes only letters, digits and underscores in a parameter's name, so "timeout only"
// becomes "timeout_only". The cast keeps isalnum defined for negative chars.
std::string testName(std::string n) {
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}

// ---- virtual time: the wait looks once and then jumps -----------------------

struct VirtualCase {
    const char* name;
    std::vector<InputWait> inputs;
    std::optional<std::uint32_t> timeoutMs;
    bool wakePending;
    bool wakeable;
    std::uint32_t advancedMs;  // how far the clock jumped
    // Bit i stands for inputs[i], so the second device alone gives 2.
    std::uint64_t inputBits;
    bool timedOut, woken, never;
};
// gtest finds this by argument-dependent lookup and prints the name instead of the struct's bytes.
void PrintTo(const VirtualCase& c, std::ostream* os) { *os << c.name; }


constexpr std::uint32_t kStart = 0xFFFFFFF0u;  // the jumps cross the tick wrap

class VirtualWait : public ::testing::TestWithParam<VirtualCase> {};

TEST_P(VirtualWait, JumpsToTheEarliestDueTimeOrEndsAtOnce) {
    const VirtualCase& c = GetParam();
    platform::ManualClock clock(kStart);
    platform::ScopedClock use(clock);
    Heartbeat beat;
    if (c.wakePending) beat.wake();

    Heartbeat::Wait w;
    w.inputs = c.inputs;
    w.timeoutMs = c.timeoutMs;
    w.wakeable = c.wakeable;
    const Heartbeat::Woke got = beat.wait(w);
    // Unsigned subtraction holds across the wrap: from 0xFFFFFFF0 a 25 ms jump lands on 9, and 9 -
    // 0xFFFFFFF0 is 25 again.
    EXPECT_EQ(clock.now() - kStart, c.advancedMs) << c.name;
    EXPECT_EQ(got.inputs, c.inputBits) << c.name;
    EXPECT_EQ(got.timedOut, c.timedOut) << c.name;
    EXPECT_EQ(got.woken, c.woken) << c.name;
    EXPECT_EQ(got.never, c.never) << c.name;
}

// An input whose time has come sets its bit and timedOut together: dueAt(kStart + 7) comes before
// the 25 ms limit, so the clock moves 7. A ready input sets only its bit and wins over a pending
// wake. kStart - 3 counts as past, not as nearly 2^32 ms ahead. An input that can only be polled
// is due after 1 ms.
INSTANTIATE_TEST_SUITE_P(
    Cases, VirtualWait,
    ::testing::Values(
        VirtualCase{"timeout only", {}, 25u, false, true, 25, 0, true, false, false},
        VirtualCase{"a device's next arrival comes first", {dueAt(kStart + 7)}, 25u, false, true, 7, 1, true, false,
                    false},
        VirtualCase{"the earlier of two devices", {dueAt(kStart + 9), dueAt(kStart + 4)}, {}, false, true, 4, 2, true,
                    false, false},
        VirtualCase{"a device that can only be polled", {pollOnly()}, 25u, false, true, 1, 1, true, false, false},
        VirtualCase{"input already waiting", {ready()}, 25u, true, true, 0, 1, false, false, false},
        VirtualCase{"an arrival already past", {dueAt(kStart - 3)}, 25u, false, true, 0, 1, true, false, false},
        VirtualCase{"a device with nothing under way", {InputWait{}}, 10u, false, true, 10, 0, true, false, false},
        VirtualCase{"a pending wake", {dueAt(kStart + 7)}, 25u, true, true, 0, 0, false, true, false},
        VirtualCase{"a pause is not cut short by a wake", {}, 1u, true, false, 1, 0, true, false, false},
        VirtualCase{"nothing due at all: no wake-up", {InputWait{}}, {}, false, true, 0, 0, false, false, true}),
    [](const auto& info) { return testName(info.param.name); });

TEST(VirtualWait, AWakeHeldOffByAPauseEndsTheNextWait) {
    platform::ManualClock clock(100);
    platform::ScopedClock use(clock);
    Heartbeat beat;
    beat.wake();
    TickNeed again;
    again.again = true;
    EXPECT_TRUE(beat.beat(again).timedOut);
    EXPECT_EQ(clock.now(), 101u);
    // The pause left the wake pending, so it ends this beat at tick 101 without a further jump.
    const Heartbeat::Woke next = beat.beat(TickNeed{});
    EXPECT_TRUE(next.woken);
    EXPECT_EQ(clock.now(), 101u);
    // The wake was used up: nothing is left to end a third one.
    EXPECT_TRUE(beat.beat(TickNeed{}).never);
    EXPECT_EQ(beat.stats().wakes, 1u);
    EXPECT_EQ(beat.stats().nevers, 1u);
}

// beat(): what a tick's need turns into.
struct BeatCase {
    const char* name;
    TickNeed need;
    // Milliseconds from now to the caller's own next timer; empty if it has none.
    std::optional<std::uint32_t> timersDueIn;
    std::uint32_t advancedMs;
    bool never;
};
void PrintTo(const BeatCase& c, std::ostream* os) { *os << c.name; }


class Beat : public ::testing::TestWithParam<BeatCase> {};

TEST_P(Beat, SleepsAsTheNeedSays) {
    const BeatCase& c = GetParam();
    platform::ManualClock clock(500);
    platform::ScopedClock use(clock);
    Heartbeat beat;
    const Heartbeat::Woke got = beat.beat(c.need, c.timersDueIn);
    EXPECT_EQ(clock.now() - 500, c.advancedMs) << c.name;
    EXPECT_EQ(got.never, c.never) << c.name;
}

TickNeed need(bool again, std::optional<std::uint32_t> within, std::optional<InputWait> input = std::nullopt,
              std::optional<InputWait> alsoInput = std::nullopt) {
    TickNeed n;
    n.again = again;
    n.withinMs = within;
    n.input = std::move(input);
    n.alsoInput = std::move(alsoInput);
    return n;
}

// The clock starts at 500, so dueAt(512) is 12 ms off and loses to a 10 ms timer, while dueAt(506)
// wins with 6. Both inputs count alike: 520 gives 20 although the first is due at 900. A need with
// again set outranks even a ready input and a limit of 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Beat,
    ::testing::Values(BeatCase{"again: one minimum tick, whatever else is due", need(true, 0u, ready()), 0u, 1, false},
                      BeatCase{"a countdown", need(false, 40u), {}, 40, false},
                      BeatCase{"the caller's timer comes first", need(false, 40u), 3u, 3, false},
                      BeatCase{"the caller's timer before the byte", need(false, 5000u, dueAt(512)), 10u, 10, false},
                      BeatCase{"the byte before the timer", need(false, 5000u, dueAt(506)), 10u, 6, false},
                      BeatCase{"the second input's due time counts too", need(false, 5000u, dueAt(900), dueAt(520)), {}, 20, false},
                      BeatCase{"resting on the second input alone", need(false, {}, std::nullopt, dueAt(530)), {}, 30, false},
                      BeatCase{"resting with nothing due", need(false, {}), {}, 0, true}),
    [](const auto& info) { return testName(info.param.name); });

}  // namespace
