// The ticks of a window under test in virtual time, for the fixtures of
// the controller and of both windows: each fixture says how one tick is
// handed over; the waiting is the same everywhere.
#pragma once

#include <functional>

#include "seq/states.h"

namespace ticks {

// Ticks (`tick`) until `done` holds, at most `maxTicks`; whether it held.
inline bool until(const std::function<void()>& tick, const std::function<bool()>& done, int maxTicks = 200000) {
    for (int i = 0; i < maxTicks; ++i) {
        if (done()) return true;
        tick();
    }
    return done();
}

// Ticks until the engine rests in Ready and the window has shown it.
template <class Window>
bool toReady(const std::function<void()>& tick, Window& window, int maxTicks = 200000) {
    return until(
        tick,
        [&] {
            return window.engine().state() == seq::State::Ready && window.lastState() == seq::number(seq::State::Ready);
        },
        maxTicks);
}

}  // namespace ticks
