#include "link/countdown.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "platform/tick.h"

namespace {

// One line of a countdown script: move the clock to `tick`, then either
// start with `startMs` or check what remaining() reads.
struct Line {
    std::uint32_t tick;
    std::optional<std::uint32_t> startMs;
    std::uint32_t remaining;
};

struct Script {
    const char* name;
    std::vector<Line> lines;
};

constexpr std::uint32_t kStart = 0;  // placeholder for lines that start

Line start(std::uint32_t tick, std::uint32_t ms) { return {tick, ms, kStart}; }
Line reads(std::uint32_t tick, std::uint32_t remaining) { return {tick, std::nullopt, remaining}; }

void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }

class CountdownScript : public ::testing::TestWithParam<Script> {};

TEST_P(CountdownScript, ReadsAsScripted) {
    platform::ManualClock clock;
    platform::ScopedClock use(clock);
    comm::Countdown t;
    for (const Line& line : GetParam().lines) {
        clock.set(line.tick);
        if (line.startMs)
            t.start(*line.startMs);
        else
            EXPECT_EQ(t.remaining(), line.remaining) << "at tick " << line.tick;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Countdowns, CountdownScript,
    ::testing::Values(
        Script{"NeverStarted", {reads(0, 0), reads(123456, 0)}},
        Script{"FiveSecondsThenRestart",
               {start(1000, 5000), reads(1000, 5000), reads(5999, 1), reads(6000, 0), reads(6001, 0),
                start(7000, 100), reads(7000, 100), reads(7060, 40), reads(7100, 0)}},
        // Once found up it stays disarmed: a clock that reads earlier again
        // (an armed countdown would give 50) still reads 0.
        Script{"DisarmsWhenFoundUp", {start(0, 100), reads(100, 0), reads(50, 0)}},
        Script{"AcrossTheTickWrap",
               {start(0xFFFFFF00u, 1000), reads(0xFFFFFFFFu, 745), reads(256, 488), reads(743, 1), reads(744, 0)}},
        Script{"ZeroExpiresAtTheFirstRead", {start(500, 0), reads(500, 0)}},
        Script{"RestartWhileArmedCountsFromTheNewStart", {start(0, 1000), reads(900, 100), start(900, 1000), reads(1800, 100)}},
        Script{"FullRange", {start(10, 0xFFFFFFFFu), reads(10, 0xFFFFFFFFu), reads(9, 0)}}),
    [](const ::testing::TestParamInfo<Script>& info) { return info.param.name; });

}  // namespace
