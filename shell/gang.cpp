/*
 * Folds what every port waits for into one heartbeat wait, then works out from a fresh clock
 * reading which ports are due. The needs stored in each Port before the wait are what the marks
 * are computed from after it. The caller steps the due ports and reports each through stepped(),
 * or the mark stays set.
 */
#include "shell/gang.h"

#include <algorithm>

#include "platform/tick.h"

namespace shell {

Gang::Gang(platform::Heartbeat& heartbeat, platform::RunLoop& loop, std::size_t ports)
    : heartbeat_(heartbeat), loop_(loop), ports_(ports) {
    for (Port& p : ports_) p.lastStep = platform::tickCount();
}

void Gang::stepped(std::size_t i) {
    Port& p = ports_[i];
    p.due = false;
    p.lastStep = platform::tickCount();
    ++steps_;
}

platform::Heartbeat::Woke Gang::beat(std::span<const platform::TickNeed> needs, const Own& own) {
    const std::uint32_t now = platform::tickCount();
    std::optional<std::uint32_t> limit = loop_.nextDueIn();
    const auto earlier = [&limit](std::uint32_t ms) { limit = limit ? std::min(*limit, ms) : ms; };
    if (own.withinMs) earlier(*own.withinMs);
    inputs_.clear();
    for (std::size_t i = 0; i < ports_.size(); ++i) {
        Port& p = ports_[i];
        p.need = i < needs.size() ? needs[i] : platform::TickNeed{};
        p.inputIndex.reset();
        p.dueAt.reset();
        if (p.need.again) {
            // Unsigned subtraction stays right when the tick counter wraps: last step 0xFFFFFFF0
            // and now 0x10 give 32 ms.
            const std::uint32_t since = now - p.lastStep;
            earlier(since >= platform::kMinTickMs ? 0 : platform::kMinTickMs - since);
        }
        if (p.need.withinMs) {
            p.dueAt = now + *p.need.withinMs;
            earlier(*p.need.withinMs);
        }
        if (p.need.input) {
            p.inputIndex = inputs_.size();
            inputs_.push_back(*p.need.input);
        }
    }
    platform::Heartbeat::Wait w;
    if (own.again) {
        w.timeoutMs = platform::kMinTickMs;
        w.wakeable = false;
    } else {
        w.timeoutMs = limit;
        w.inputs = inputs_;
        w.extras = own.extras;
    }
    const platform::Heartbeat::Woke woke = heartbeat_.wait(w);
    // A wait that reports never returns before the timers run and leaves the due marks as they
    // were.
    if (woke.never) return woke;
    loop_.runDue();

    const std::uint32_t after = platform::tickCount();
    for (Port& p : ports_) {
        const bool again = p.need.again && after - p.lastStep >= platform::kMinTickMs;
        const bool timeUp = p.dueAt && static_cast<std::int32_t>(after - *p.dueAt) >= 0;  // safe across the wrap
        // The bit at a port's inputIndex says whether its input woke the wait; the bound keeps the
        // shift below 64.
        const bool input = p.inputIndex && *p.inputIndex < 64 && (woke.inputs >> *p.inputIndex & 1u);
        p.due = p.due || again || timeUp || input;
    }
    return woke;
}

}  // namespace shell
