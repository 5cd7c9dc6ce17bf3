// Stop requests heard on the user-interface thread at once, even inside the
// loop of a box that a tick holds open (the tick thread, which would see the
// request next, waits for that tick): the request (a console event, on a
// thread of the system's) posts a message to a message-only window of this
// thread, which every modal loop dispatches too, and that window serves it
// (ui::serveStopRequest). One at a time, made on the user-interface thread.
#pragma once

#include <windows.h>

namespace app::win32 {

class StopPoke {
public:
    StopPoke();
    ~StopPoke();
    StopPoke(const StopPoke&) = delete;
    StopPoke& operator=(const StopPoke&) = delete;

private:
    HWND window_ = nullptr;
};

}  // namespace app::win32
