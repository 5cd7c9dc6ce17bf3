// The tick thread's round, with the tick and the operating system's wait
// played by the test: each tick says what the next one waits for, and the
// test sees how long the loop then sleeps and whether a wake may cut it.
#include "ui/tickLoop.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

struct Rest {
    std::optional<std::uint32_t> limitMs;  // none: until woken
    bool wakeable;
    bool operator==(const Rest&) const = default;
};

// Records each wait and ends it at once.
class RecordingBackend final : public platform::WaitBackend {
public:
    explicit RecordingBackend(std::vector<Rest>& sleeps) : sleeps_(sleeps) {}
    Result wait(std::span<const platform::NativeHandle>, std::optional<std::uint32_t> timeoutMs,
                bool wakeable) override {
        sleeps_.push_back({timeoutMs, wakeable});
        Result r;
        r.timedOut = true;
        return r;
    }
    void wake() override {}

private:
    std::vector<Rest>& sleeps_;
};

platform::TickNeed again() {
    platform::TickNeed n;
    n.again = true;
    return n;
}
platform::TickNeed within(std::uint32_t ms) {
    platform::TickNeed n;
    n.withinMs = ms;
    return n;
}

TEST(TickLoop, SleepsAfterEachTickAsThatTickSaid) {
    struct Tick {
        const char* what;
        platform::TickNeed need;
        std::optional<std::uint32_t> timersDueIn;
        Rest then;
    };
    const std::vector<Tick> ticks = {
        {"moves by itself", again(), std::nullopt, {1u, false}},
        {"moves by itself, a timer due now", again(), 0u, {1u, false}},
        {"a countdown, a timer due sooner", within(30), 5u, {5u, true}},
        {"a countdown, a timer due later", within(4), 9u, {4u, true}},
        {"resting, a timer running", {}, 12u, {12u, true}},
        {"resting, nothing due: asleep until woken", {}, std::nullopt, {std::nullopt, true}},
    };
    std::vector<Rest> sleeps;
    ui::TickLoop loop(std::make_unique<RecordingBackend>(sleeps));
    std::size_t handedOver = 0;
    loop.run([&] {
        if (handedOver == ticks.size()) {
            loop.requestStop();  // from inside the tick, as Exit is
        } else {
            loop.tickRan(ticks[handedOver].need, ticks[handedOver].timersDueIn);
        }
        ++handedOver;
        return true;
    });
    EXPECT_EQ(handedOver, ticks.size() + 1);
    ASSERT_EQ(sleeps.size(), ticks.size());  // no sleep after the tick that asked to stop
    for (std::size_t i = 0; i < ticks.size(); ++i) EXPECT_EQ(sleeps[i], ticks[i].then) << ticks[i].what;
}

TEST(TickLoop, EndsWithoutSleepingWhenATickCannotBeHandedOver) {
    std::vector<Rest> sleeps;
    ui::TickLoop loop(std::make_unique<RecordingBackend>(sleeps));
    int handedOver = 0;
    loop.run([&] {
        ++handedOver;
        return false;  // the window is gone
    });
    EXPECT_EQ(handedOver, 1);
    EXPECT_TRUE(sleeps.empty());

    // A stop asked for before the loop runs hands nothing over.
    ui::TickLoop stopped(std::make_unique<RecordingBackend>(sleeps));
    stopped.requestStop();
    stopped.run([&] {
        ++handedOver;
        return true;
    });
    EXPECT_EQ(handedOver, 1);
}

}  // namespace

namespace {

class CountingBackend final : public platform::WaitBackend {
public:
    explicit CountingBackend(int& wakes) : wakes_(wakes) {}
    Result wait(std::span<const platform::NativeHandle>, std::optional<std::uint32_t>, bool) override {
        Result r;
        r.timedOut = true;
        return r;
    }
    void wake() override { ++wakes_; }

private:
    int& wakes_;
};

}  // namespace

// A signal handler's note reaches the window's sleeping tick thread.
TEST(TickLoop, AStopRequestIsNotedOnceAndWakesTheLoop) {
    ui::clearStopRequest();
    int wakes = 0;
    {
        ui::TickLoop loop(std::make_unique<CountingBackend>(wakes));
        EXPECT_EQ(ui::stopRequestNoted(), 0);
        ui::noteStopRequest(15);
        EXPECT_EQ(wakes, 1);
        ui::noteStopRequest(2);  // the first cause stays
        EXPECT_EQ(ui::stopRequestNoted(), 15);
        EXPECT_EQ(wakes, 2);
    }
    ui::noteStopRequest(1);  // no loop left to wake
    EXPECT_EQ(wakes, 2);
    ui::clearStopRequest();
}
