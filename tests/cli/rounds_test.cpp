// What follows a round: the end of the run, the next round at once, or a
// wait for Enter, for each way the round and the options can go.
#include <gtest/gtest.h>

#include <vector>

#include "cli/rounds.h"

namespace {

using Next = cli::Rounds::Next;

TEST(Rounds, EachRoundEndsTheRunStartsTheNextOrWaitsForEnter) {
    const struct {
        const char* what;
        std::int32_t count;
        bool keepGoing, noWait;
        std::vector<bool> failed;  // per round: a unit of it failed
        bool outputFailed;         // after the first round
        std::vector<Next> next;
    } cases[] = {
        {"one round", 1, false, false, {false}, false, {Next::EndRun}},
        {"rounds wait for Enter", 3, false, false, {false, false, false}, false,
         {Next::WaitForEnter, Next::WaitForEnter, Next::EndRun}},
        {"--no-wait goes on at once", 2, false, true, {false, false}, false, {Next::StartNow, Next::EndRun}},
        {"a failure ends the run", 3, false, true, {true}, false, {Next::EndRun}},
        {"--keep-going does not", 3, true, true, {true, false, true}, false,
         {Next::StartNow, Next::StartNow, Next::EndRun}},
        {"a failure counts in its own round only", 3, true, false, {true, false, false}, false,
         {Next::WaitForEnter, Next::WaitForEnter, Next::EndRun}},
        {"a lost report line ends the run", 3, true, true, {false}, true, {Next::EndRun}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cli::Rounds r(c.count, c.keepGoing, c.noWait);
        EXPECT_EQ(r.number(), 0);
        EXPECT_EQ(r.startsAtOnce(), c.noWait);
        for (std::size_t i = 0; i < c.next.size(); ++i) {
            r.start();
            EXPECT_EQ(r.number(), static_cast<std::int32_t>(i + 1));
            EXPECT_TRUE(r.running());
            EXPECT_TRUE(r.startsAtOnce());  // a port of the round under way starts when it is ready
            if (c.failed[i]) r.unitFailed();
            EXPECT_EQ(r.end(c.outputFailed), c.next[i]) << "round " << i + 1;
            EXPECT_FALSE(r.running());
            EXPECT_EQ(r.waiting(), c.next[i] == Next::WaitForEnter);
            r.stopWaiting();
        }
    }
}

}  // namespace
