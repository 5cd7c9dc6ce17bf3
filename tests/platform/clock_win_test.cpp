// The tick count moves in single milliseconds: a 1 ms timer must be able
// to fire every millisecond.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/tick.h"

namespace {

TEST(WinClock, TheTickMovesInSingleMilliseconds) {
    platform::Clock& clock = platform::systemClock();
    std::uint32_t smallest = 0xFFFFFFFFu;
    std::uint32_t last = clock.now();
    // Up to 20 changes; a busy machine may stretch some, never shrink them.
    for (int changes = 0; changes < 20;) {
        const std::uint32_t t = clock.now();
        if (t == last) continue;
        smallest = std::min(smallest, t - last);
        last = t;
        ++changes;
    }
    EXPECT_EQ(smallest, 1u);
}

}  // namespace
