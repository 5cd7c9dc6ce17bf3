// The tick thread: the round of ui/tickLoop.h (hand one tick over, sleep as
// it said, again) in a thread of its own. The hand-over is a message posted
// to the window; the window's handler runs the tick and then calls
// tickDone() with what the next one waits for. The thread never touches the
// engine, the log or the controls itself.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "platform/heartbeat.h"
#include "ui/tickLoop.h"

namespace app::win32 {

class TickThread final {
public:
    // Posts `message` to `target`, a window of the calling (user-interface)
    // thread. The thread starts at once, at the lowest priority.
    TickThread(HWND target, UINT message);
    // Stops and waits (see stopAndWait).
    ~TickThread();
    TickThread(const TickThread&) = delete;
    TickThread& operator=(const TickThread&) = delete;

    // Called by the handler of the message once its tick has run: what the
    // next tick waits for, and when the timers that the ticks run fall due.
    void tickDone(const platform::TickNeed& need, std::optional<std::uint32_t> timersDueIn);
    // Ends the current sleep, so the next tick comes at once (after the
    // minimum pause, if the last tick asked for one). Any thread.
    void wake() { loop_.wake(); }
    // Asks the loop to end after the current hand-over and wakes it; any
    // thread.
    void requestStop() { loop_.requestStop(); }
    // Asks the loop to end and waits for it, serving a hand-over that is
    // already posted (the loop waits for it). Call on the user-interface
    // thread, outside any tick.
    void stopAndWait();

private:
    static DWORD WINAPI body(void* self);
    void run();

    HWND target_;
    UINT message_;
    ui::TickLoop loop_;
    HANDLE done_ = nullptr;
    HANDLE thread_ = nullptr;
};

}  // namespace app::win32
