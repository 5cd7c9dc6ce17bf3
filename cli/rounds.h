// The rounds of a run, as the decisions they take: a round starts a unit on
// every port and ends once each has its outcome and is back in Ready; then
// the run ends (after the last round, a failed unit without --keep-going,
// or a report or trace line that could not be written), the next round
// starts at once (--no-wait) or waits for Enter. The run loop
// (cli/run.cpp) does what they decide.
#pragma once

#include <cstdint>

namespace cli {

class Rounds {
public:
    Rounds(std::int32_t count, bool keepGoing, bool noWait) : count_(count), keepGoing_(keepGoing), noWait_(noWait) {}

    // The round under way or the last one; 0 before the first.
    std::int32_t number() const { return number_; }
    bool running() const { return running_; }
    // Between two rounds, for Enter.
    bool waiting() const { return waiting_; }
    // Whether the next unit to start starts at once (in the round under
    // way, or with --no-wait) rather than after Enter.
    bool startsAtOnce() const { return running_ || noWait_; }

    void start() {
        ++number_;
        running_ = true;
        failed_ = false;
        waiting_ = false;
    }
    // A unit of the round under way failed, or --timeout cancelled it.
    void unitFailed() { failed_ = true; }

    enum class Next { EndRun, StartNow, WaitForEnter };
    // The round under way is over; `outputFailed`: a report or trace line
    // was lost, so no further radio could be accounted for.
    Next end(bool outputFailed) {
        running_ = false;
        if ((failed_ && !keepGoing_) || (count_ != 0 && number_ >= count_) || outputFailed) return Next::EndRun;
        if (noWait_) return Next::StartNow;
        waiting_ = true;
        return Next::WaitForEnter;
    }
    // Enter came, input ended, or a stop: no longer waiting.
    void stopWaiting() { waiting_ = false; }

private:
    std::int32_t count_;
    bool keepGoing_;
    bool noWait_;
    std::int32_t number_ = 0;
    bool running_ = false;
    bool failed_ = false;
    bool waiting_ = false;
};

}  // namespace cli
