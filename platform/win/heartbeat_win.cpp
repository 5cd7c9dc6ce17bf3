// The heartbeat's wait on Windows: one WaitForMultipleObjects over an
// auto-reset wake event, the caller's handles and, for a time limit, a
// high-resolution waitable timer: a plain timeout, like Sleep(1), lasts a
// whole system timer period (15.6 ms by default), which would stretch
// every minimum tick. Where no such timer can be had (Windows before 10
// 1803), the plain timeout it is, with the system's timer period set to
// 1 ms by timeBeginPeriod for as long as the waits have a time limit, so a
// minimum tick stays near a millisecond during a write and the system's
// own period comes back while the program rests. wake() only sets the event, so any thread may call it (the console's
// stop handler runs on one of the system's).
//
// The serial device offers the event of its overlapped
// WaitCommEvent(EV_RXCHAR), so a waiting state wakes on the radio's byte;
// where the driver cannot wait that way it answers pollOnly, and the port
// is looked at every minimum tick.
#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/heartbeat.h"
#include "platform/win/waitCalls.h"

namespace platform {

namespace {

constexpr DWORD kHighResolutionTimer = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
// How close to its limit a wait switches from the plain timeout to the
// high-resolution timer: twice the system timer's default period.
constexpr LONGLONG kCoarseMs = 32;

// Milliseconds of the performance counter, to tell a limit that has come
// from a timer signalled early (left over from an earlier wait).
double nowMs() {
    LARGE_INTEGER c, f;
    QueryPerformanceCounter(&c);
    QueryPerformanceFrequency(&f);
    return static_cast<double>(c.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

class EventBackend final : public WaitBackend {
public:
    explicit EventBackend(win::WaitCalls calls)
        : calls_(std::move(calls)),
          wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
          timer_(calls_.createHighResolutionTimer()) {}
    ~EventBackend() override {
        finePeriod(false);
        if (wake_) CloseHandle(wake_);
        if (timer_) CloseHandle(timer_);
    }
    EventBackend(const EventBackend&) = delete;
    EventBackend& operator=(const EventBackend&) = delete;

    Result wait(std::span<const NativeHandle> handles, std::optional<std::uint32_t> timeoutMs,
                bool wakeable) override {
        std::array<HANDLE, kMaxWaitHandles + 2> objects{};
        DWORD n = 0;
        const bool watchWake = wakeable && wake_;
        if (watchWake) objects[n++] = wake_;
        const DWORD first = n;
        for (NativeHandle h : handles.first(std::min(handles.size(), kMaxWaitHandles)))
            objects[n++] = reinterpret_cast<HANDLE>(h);
        const DWORD handlesEnd = n;
        // With no wake event a wait without a limit could never end: it
        // looks again every tick instead.
        const std::uint32_t limit = timeoutMs ? *timeoutMs : (watchWake || n > first ? 0 : kMinTickMs);
        const bool limited = timeoutMs || (!watchWake && n == first);
        const double deadline = nowMs() + limit;
        if (!timer_) finePeriod(limited);

        Result out;
        for (;;) {
            const double left = deadline - nowMs();
            DWORD waitMs = INFINITE;
            DWORD count = handlesEnd;
            if (limited) {
                const auto ms = static_cast<LONGLONG>(left > 0 ? std::ceil(left) : 0);  // never short
                if (ms > kCoarseMs && timer_ && handlesEnd > 0)
                    // Far from the limit, the plain timeout (late by a system
                    // timer period at most); the fine timer only for the last
                    // stretch. A wait that input ends, as each one for an
                    // acknowledgement does, then costs no timer calls.
                    waitMs = static_cast<DWORD>(ms - kCoarseMs);
                else if (ms > 0 && timer_ && calls_.setTimer(timer_, ms * 10000))  // 100 ns units
                    objects[count++] = timer_;
                else
                    waitMs = static_cast<DWORD>(ms);
            }
            if (count == 0) {
                Sleep(waitMs == INFINITE ? kMinTickMs : waitMs);
                out.timedOut = true;
                return out;
            }
            const DWORD r = WaitForMultipleObjects(count, objects.data(), FALSE, waitMs);
            if (count > handlesEnd) calls_.cancelTimer(timer_);
            if (r == WAIT_TIMEOUT || (r == WAIT_OBJECT_0 + handlesEnd && count > handlesEnd)) {
                if (nowMs() < deadline - 0.5) continue;  // an early signal left from before
                out.timedOut = true;
                return out;
            }
            if (r >= WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + handlesEnd) {
                const DWORD i = r - WAIT_OBJECT_0;
                if (watchWake && i == 0)
                    out.woken = true;  // the auto-reset event is consumed
                else
                    out.ready = std::uint64_t{1} << (i - first);
                return out;
            }
            // The wait itself failed: rest a tick rather than spin.
            Sleep(kMinTickMs);
            out.timedOut = true;
            return out;
        }
    }

    void wake() override {
        if (wake_) SetEvent(wake_);
    }

private:
    // The 1 ms system timer period where no high-resolution timer exists.
    void finePeriod(bool on) {
        if (on == fine_) return;
        if (on)
            fine_ = calls_.timeBeginPeriod(kMinTickMs) == TIMERR_NOERROR;
        else {
            calls_.timeEndPeriod(kMinTickMs);
            fine_ = false;
        }
    }

    win::WaitCalls calls_;
    HANDLE wake_;
    HANDLE timer_;
    bool fine_ = false;
};

}  // namespace

namespace win {

const WaitCalls& realWaitCalls() {
    static const WaitCalls calls{
        [] { return CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS); },
        [](UINT ms) { return ::timeBeginPeriod(ms); },
        [](UINT ms) { return ::timeEndPeriod(ms); },
    };
    return calls;
}

std::unique_ptr<WaitBackend> makeWinWaitBackend(WaitCalls calls) { return std::make_unique<EventBackend>(std::move(calls)); }

}  // namespace win

std::unique_ptr<WaitBackend> makeSystemWaitBackend() { return win::makeWinWaitBackend(win::realWaitCalls()); }

}  // namespace platform
