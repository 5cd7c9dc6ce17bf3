// How a wait is put together: the inputs and extra handles become one list
// of OS handles for the backend, the time limit is the earliest of the
// caller's, every input's due tick and, for a device that can only be
// polled, kMinTickMs. What the backend reports is mapped back to inputs and
// extras by position. On a virtual clock the backend only looks (timeout 0)
// and the clock then jumps to the limit.
#include "platform/heartbeat.h"

#include <algorithm>
#include <array>

#include "platform/tick.h"

namespace platform {

namespace {

std::uint64_t bit(std::size_t i) { return std::uint64_t{1} << i; }

struct HandleList {
    std::array<NativeHandle, kMaxWaitHandles> handles{};
    // Where handles[k] came from: an input (its index) or an extra (index
    // plus kMaxWaitHandles).
    std::array<std::size_t, kMaxWaitHandles> owner{};
    std::size_t n = 0;

    void add(NativeHandle h, std::size_t from) {
        if (n == handles.size()) return;  // beyond the limit: not watched
        handles[n] = h;
        owner[n] = from;
        ++n;
    }
    std::span<const NativeHandle> span() const { return {handles.data(), n}; }
};

}  // namespace

Heartbeat::Heartbeat(std::unique_ptr<WaitBackend> backend) : backend_(std::move(backend)) {}
Heartbeat::~Heartbeat() = default;

void Heartbeat::wake() { backend_->wake(); }

Heartbeat::Woke Heartbeat::count(Woke w) {
    ++stats_.waits;
    if (w.never) ++stats_.nevers;
    if (w.timedOut) ++stats_.timeouts;
    if (w.inputs) ++stats_.inputs;
    if (w.woken) ++stats_.wakes;
    if (w.extras) ++stats_.extras;
    return w;
}

Heartbeat::Woke Heartbeat::wait(const Wait& w) {
    const std::uint32_t now = tickCount();
    std::optional<std::uint32_t> limit = w.timeoutMs;
    auto earlier = [&limit](std::uint32_t ms) { limit = limit ? std::min(*limit, ms) : ms; };

    Woke out;
    HandleList list;
    const std::size_t inputCount = std::min(w.inputs.size(), kMaxWaitHandles);
    for (std::size_t i = 0; i < inputCount; ++i) {
        const InputWait& in = w.inputs[i];
        if (in.ready) out.inputs |= bit(i);
        if (in.handle != kNoHandle) list.add(in.handle, i);
        if (in.dueTick) {
            const auto left = static_cast<std::int32_t>(*in.dueTick - now);  // safe across the wrap
            earlier(static_cast<std::uint32_t>(std::max(left, 0)));
        }
        if (in.pollOnly) earlier(kMinTickMs);
    }
    for (std::size_t j = 0; j < w.extras.size(); ++j) list.add(w.extras[j], kMaxWaitHandles + j);
    if (out.inputs) return count(out);  // input is waiting already

    const bool virtualTime = currentClock().isVirtual();
    const bool anything = w.wakeable || list.n > 0;
    if (!limit && !anything) {
        out.never = true;
        return count(out);
    }

    // On a virtual clock the backend only looks; time then jumps.
    WaitBackend::Result r;
    if (!virtualTime)
        r = backend_->wait(list.span(), limit, w.wakeable);
    else if (anything)
        r = backend_->wait(list.span(), 0u, w.wakeable);
    if (r.woken || r.ready) {
        out.woken = r.woken;
        for (std::size_t k = 0; k < list.n; ++k) {
            if (!(r.ready & bit(k))) continue;
            const std::size_t from = list.owner[k];
            (from < kMaxWaitHandles ? out.inputs : out.extras) |= bit(from % kMaxWaitHandles);
        }
        return count(out);
    }
    if (virtualTime) {
        if (!limit) {
            out.never = true;
            return count(out);
        }
        if (*limit > 0) pauseMs(*limit);
    }
    // The limit came: inputs that were due, or could only be polled, may
    // have input by now.
    const std::uint32_t after = tickCount();
    for (std::size_t i = 0; i < inputCount; ++i) {
        const InputWait& in = w.inputs[i];
        if (in.pollOnly || (in.dueTick && static_cast<std::int32_t>(*in.dueTick - after) <= 0)) out.inputs |= bit(i);
    }
    out.timedOut = virtualTime || r.timedOut;
    return count(out);
}

Heartbeat::Woke Heartbeat::beat(const TickNeed& need, std::optional<std::uint32_t> timersDueIn,
                                std::span<const NativeHandle> extras) {
    Wait w;
    if (need.again) {
        w.timeoutMs = kMinTickMs;
        w.wakeable = false;
        return wait(w);
    }
    w.timeoutMs = need.withinMs;
    if (timersDueIn) w.timeoutMs = w.timeoutMs ? std::min(*w.timeoutMs, *timersDueIn) : *timersDueIn;
    std::array<InputWait, 2> inputs;
    std::size_t n = 0;
    if (need.input) inputs[n++] = *need.input;
    if (need.alsoInput) inputs[n++] = *need.alsoInput;
    w.inputs = {inputs.data(), n};
    w.extras = extras;
    return wait(w);
}

}  // namespace platform
