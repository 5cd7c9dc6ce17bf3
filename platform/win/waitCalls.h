// The Win32 calls beneath the heartbeat's timer, in a table so tests can
// take the high-resolution waitable timer away, as Windows before 10 1803
// does. realWaitCalls() holds the real ones.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "platform/heartbeat.h"

namespace platform::win {

struct WaitCalls {
    // CreateWaitableTimerExW with CREATE_WAITABLE_TIMER_HIGH_RESOLUTION;
    // null where the system has no such timer.
    std::function<HANDLE()> createHighResolutionTimer;
    // timeBeginPeriod / timeEndPeriod (TIMERR_NOERROR: 0).
    std::function<UINT(UINT ms)> timeBeginPeriod;
    std::function<UINT(UINT ms)> timeEndPeriod;
    // SetWaitableTimer for a due time `due100ns` from now, and
    // CancelWaitableTimer: the real ones unless a test counts them.
    std::function<BOOL(HANDLE timer, LONGLONG due100ns)> setTimer = [](HANDLE timer, LONGLONG due100ns) {
        LARGE_INTEGER due;
        due.QuadPart = -due100ns;  // negative: relative
        return SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE);
    };
    std::function<BOOL(HANDLE timer)> cancelTimer = [](HANDLE timer) { return CancelWaitableTimer(timer); };
};

const WaitCalls& realWaitCalls();

// The heartbeat's backend on the calls in `calls`. Without a
// high-resolution timer, the system's timer period is 1 ms while waits have
// a time limit (a write), and back to the system's own while they have
// none (resting in Ready) and once the backend goes.
std::unique_ptr<WaitBackend> makeWinWaitBackend(WaitCalls calls);

}  // namespace platform::win
