#include "app/win32/tickThread.h"
namespace app::win32 {

TickThread::TickThread(HWND target, UINT message)
    : target_(target), message_(message), done_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {
    thread_ = CreateThread(nullptr, 0, body, this, CREATE_SUSPENDED, nullptr);
    if (thread_) {
        SetThreadPriority(thread_, THREAD_PRIORITY_LOWEST);
        ResumeThread(thread_);
    }
}

TickThread::~TickThread() {
    stopAndWait();
    if (thread_) CloseHandle(thread_);
    if (done_) CloseHandle(done_);
}

DWORD WINAPI TickThread::body(void* self) {
    static_cast<TickThread*>(self)->run();
    return 0;
}

void TickThread::run() {
    loop_.run([this] {
        if (!PostMessageA(target_, message_, 0, 0)) return false;  // the window is gone
        // Blocks until the tick has run to its end on the window's thread.
        WaitForSingleObject(done_, INFINITE);
        return true;
    });
}

void TickThread::tickDone(const platform::TickNeed& need, std::optional<std::uint32_t> timersDueIn) {
    loop_.tickRan(need, timersDueIn);
    SetEvent(done_);
}

void TickThread::stopAndWait() {
    requestStop();
    if (!thread_) return;
    // The loop may have posted one more hand-over before it saw the request;
    // it waits for us, so we serve it while we wait for the loop.
    while (WaitForSingleObject(thread_, 2) == WAIT_TIMEOUT) {
        MSG m;
        while (PeekMessageA(&m, target_, message_, message_, PM_REMOVE)) DispatchMessageA(&m);
    }
}

}  // namespace app::win32
