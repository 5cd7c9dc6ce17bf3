#include "app/win32/thrProg.h"

namespace {

// Asks for a timer that keeps to the millisecond whatever the system's
// timer resolution is (Windows 10 1803 and later); 0 elsewhere.
constexpr DWORD kHighResolutionTimer = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION

// Pauses 1 ms. Sleep(1) alone waits a whole system timer period, 15.6 ms
// by default, which would stretch every exchange with the radio.
class Pause {
public:
    Pause() : timer_(CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS)) {}
    ~Pause() {
        if (timer_) CloseHandle(timer_);
    }
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;

    void oneMs() {
        LARGE_INTEGER due;
        due.QuadPart = -10000;  // 1 ms from now, in 100 ns units
        if (timer_ && SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE) &&
            WaitForSingleObject(timer_, INFINITE) == WAIT_OBJECT_0)
            return;
        Sleep(1);
    }

private:
    HANDLE timer_;
};

}  // namespace

thrProg::thrProg(HWND target, UINT message)
    : target_(target), message_(message), done_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {
    thread_ = CreateThread(nullptr, 0, body, this, CREATE_SUSPENDED, nullptr);
    if (thread_) {
        SetThreadPriority(thread_, THREAD_PRIORITY_LOWEST);
        ResumeThread(thread_);
    }
}

thrProg::~thrProg() {
    stopAndWait();
    if (thread_) CloseHandle(thread_);
    if (done_) CloseHandle(done_);
}

DWORD WINAPI thrProg::body(void* self) {
    static_cast<thrProg*>(self)->run();
    return 0;
}

void thrProg::run() {
    Pause pause;
    while (!stop_) {
        // Blocks until the tick has run to its end on the window's thread.
        if (!PostMessageA(target_, message_, 0, 0)) break;  // the window is gone
        WaitForSingleObject(done_, INFINITE);
        pause.oneMs();
    }
}

void thrProg::tickDone() { SetEvent(done_); }

void thrProg::stopAndWait() {
    stop_ = true;
    if (!thread_) return;
    // The loop may have posted one more hand-over before it saw the request;
    // it waits for us, so we serve it while we wait for the loop.
    while (WaitForSingleObject(thread_, 2) == WAIT_TIMEOUT) {
        MSG m;
        while (PeekMessageA(&m, target_, message_, message_, PM_REMOVE)) DispatchMessageA(&m);
    }
}
