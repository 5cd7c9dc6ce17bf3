// The many-port heartbeat in virtual time: which ports a beat marks due.
#include <gtest/gtest.h>

#include <vector>

#include "platform/heartbeat.h"
#include "platform/tick.h"
#include "platform/timer.h"
#include "shell/gang.h"

namespace {

struct GangRig : ::testing::Test {
    platform::ManualClock clock{5000};
    platform::ScopedClock scoped{clock};
    platform::RunLoop loop;
    platform::Heartbeat heart;

    static platform::TickNeed again() {
        platform::TickNeed n;
        n.again = true;
        return n;
    }
    static platform::TickNeed within(std::uint32_t ms) {
        platform::TickNeed n;
        n.withinMs = ms;
        return n;
    }
    // A byte that arrives at `tick`, with a time limit of `limitMs`.
    static platform::TickNeed byteAt(std::uint32_t tick, std::uint32_t limitMs) {
        platform::TickNeed n;
        platform::InputWait in;
        in.dueTick = tick;
        n.input = in;
        n.withinMs = limitMs;
        return n;
    }
    std::vector<bool> dueOf(const shell::Gang& g) {
        std::vector<bool> d;
        for (std::size_t i = 0; i < g.size(); ++i) d.push_back(g.due(i));
        return d;
    }
};

// Each beat ends at the earliest moment of any port, and marks only the
// ports whose moment it is.
TEST_F(GangRig, OnlyThePortsWhoseMomentHasComeAreDue) {
    shell::Gang gang(heart, loop, 3);
    const std::uint32_t t0 = clock.now();
    const platform::TickNeed needs[] = {within(50), byteAt(t0 + 20, 3000), platform::TickNeed{}};
    gang.beat(needs, {});
    EXPECT_EQ(clock.now(), t0 + 20);
    EXPECT_EQ(dueOf(gang), (std::vector<bool>{false, true, false}));
    gang.stepped(1);

    const platform::TickNeed later[] = {within(30), platform::TickNeed{}, platform::TickNeed{}};
    gang.beat(later, {});
    EXPECT_EQ(clock.now(), t0 + 50);
    EXPECT_EQ(dueOf(gang), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(gang.steps(), 1u);
}

// A port that moves its lines steps kMinTickMs after its last step ended,
// however long that step took, and whatever woke the others before.
TEST_F(GangRig, ASelfPacedPortKeepsItsPauseAfterEachStep) {
    shell::Gang gang(heart, loop, 2);
    const std::uint32_t t0 = clock.now();
    const platform::TickNeed needs[] = {again(), within(0)};
    gang.beat(needs, {});
    // The other port is due at once; this one only a minimum tick after the
    // gang began.
    EXPECT_EQ(clock.now(), t0);
    EXPECT_EQ(dueOf(gang), (std::vector<bool>{false, true}));
    gang.stepped(1);
    gang.beat(needs, {});
    EXPECT_EQ(dueOf(gang), (std::vector<bool>{false, true}));
    gang.stepped(1);
    const platform::TickNeed selfOnly[] = {again(), platform::TickNeed{}};
    gang.beat(selfOnly, {});
    EXPECT_EQ(clock.now(), t0 + platform::kMinTickMs);
    ASSERT_TRUE(gang.due(0));

    clock.advance(100);  // a step that held the thread (a drain's pause)
    gang.stepped(0);
    gang.beat(selfOnly, {});
    EXPECT_EQ(clock.now(), t0 + platform::kMinTickMs + 100 + platform::kMinTickMs);
    EXPECT_TRUE(gang.due(0));
}

// The caller's own work makes the beat a plain pause that no port's byte
// cuts short; the loop's timers due by its end run after it.
TEST_F(GangRig, TheCallersOwnWorkIsAPauseOfAMinimumTick) {
    shell::Gang gang(heart, loop, 1);
    const std::uint32_t t0 = clock.now();
    bool fired = false;
    platform::Timer timer(&loop);
    timer.setOnTimer([&] {
        fired = true;
        timer.setEnabled(false);
    });
    timer.set(true, 1);
    const platform::TickNeed needs[] = {byteAt(t0, 3000)};
    shell::Gang::Own own;
    own.again = true;
    gang.beat(needs, own);
    EXPECT_EQ(clock.now(), t0 + platform::kMinTickMs);
    EXPECT_TRUE(fired);  // the loop's due timers run after every beat
    EXPECT_FALSE(gang.due(0));

    // Its own limit ends a wait that nothing else would.
    own = {};
    own.withinMs = 250;
    const platform::TickNeed idle[] = {platform::TickNeed{}};
    const platform::Heartbeat::Woke woke = gang.beat(idle, own);
    EXPECT_FALSE(woke.never);
    EXPECT_EQ(clock.now(), t0 + platform::kMinTickMs + 250);
    EXPECT_FALSE(gang.due(0));
}

}  // namespace
