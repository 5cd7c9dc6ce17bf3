// Many ports on one heartbeat: the wait of a front end that writes several
// radios from one thread (the command-line writer's gang; one port is a
// gang of one).
//
// How a beat goes. The caller says what each port waits for (its
// platform::TickNeed: a self-paced step, a countdown, a byte on its device)
// and what it waits for itself (its own work, a time limit, standard
// input). One wait gathers all of it: every port's input, the earliest of
// every countdown, a self-paced port's next step and the run loop's timers
// (every link's pump). After it the loop's due timers run and only the
// ports whose moment has come are marked due; the caller steps those and
// tells stepped(). A port that advances by itself is never due again within
// kMinTickMs of its last step, whatever woke the others, so every line level
// its loader samples lasts that long. No toolkit, no printing, no engine:
// the caller decides what a step is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/heartbeat.h"
#include "platform/timer.h"

namespace shell {

class Gang {
public:
    // `ports` ports, as though each had just stepped: a port that advances
    // by itself steps first kMinTickMs from now. The heartbeat and the loop
    // must outlive the gang.
    Gang(platform::Heartbeat& heartbeat, platform::RunLoop& loop, std::size_t ports);

    // What the caller waits for besides its ports.
    struct Own {
        // Its own work is due (a signal to handle, the steps back to Ready,
        // input to poll): the beat is a kMinTickMs pause that nothing cuts
        // short, the same for every port, as for one that advances by itself.
        bool again = false;
        // A limit of its own (the run's time limit); none: no limit.
        std::optional<std::uint32_t> withinMs;
        // Handles of its own (standard input while it waits for Enter).
        std::span<const platform::NativeHandle> extras;
    };

    // One wait for every port at once (`needs[i]` for port i; at most 63
    // with input), then the loop's due timers, then the due marks.
    platform::Heartbeat::Woke beat(std::span<const platform::TickNeed> needs, const Own& own);

    std::size_t size() const { return ports_.size(); }
    // Whether port `i`'s moment came in the last beat.
    bool due(std::size_t i) const { return ports_[i].due; }
    // Port `i` has just been stepped (call it once the step is over): no
    // longer due, and a self-paced step follows only kMinTickMs from now,
    // however long the step itself took.
    void stepped(std::size_t i);
    // Steps of all ports so far.
    std::uint64_t steps() const { return steps_; }

private:
    struct Port {
        platform::TickNeed need;
        std::optional<std::uint32_t> dueAt;     // its countdown's end
        std::optional<std::size_t> inputIndex;  // its place among the wait's inputs
        std::uint32_t lastStep = 0;
        bool due = false;
    };

    platform::Heartbeat& heartbeat_;
    platform::RunLoop& loop_;
    std::vector<Port> ports_;
    std::vector<platform::InputWait> inputs_;
    std::uint64_t steps_ = 0;
};

}  // namespace shell
