// The tick thread: hands one tick to the user-interface thread, waits until
// it has run there, pauses 1 ms, and again, until it is asked to stop.
//
// The hand-over is a message posted to the window; the window's handler
// runs the tick and then calls tickDone(). The thread never touches the
// engine, the log or the controls itself, so ticks never overlap, and while
// a tick is held up (by its error box) no further tick is asked for. A stop
// request is seen between two ticks only.
#pragma once

#include <windows.h>

#include <atomic>

class thrProg final {
public:
    // Posts `message` to `target`, a window of the calling (user-interface)
    // thread. The thread starts at once, at the lowest priority.
    thrProg(HWND target, UINT message);
    // Stops and waits (see stopAndWait).
    ~thrProg();
    thrProg(const thrProg&) = delete;
    thrProg& operator=(const thrProg&) = delete;

    // Called by the handler of the message once its tick has run.
    void tickDone();
    // Asks the loop to end after the current hand-over; any thread.
    void requestStop() { stop_ = true; }
    // Asks the loop to end and waits for it, serving a hand-over that is
    // already posted (the loop waits for it). Call on the user-interface
    // thread, outside any tick.
    void stopAndWait();

private:
    static DWORD WINAPI body(void* self);
    void run();

    HWND target_;
    UINT message_;
    HANDLE done_ = nullptr;
    HANDLE thread_ = nullptr;
    std::atomic<bool> stop_{false};
};
