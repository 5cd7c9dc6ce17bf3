// The heartbeat's wait on Windows: one WaitForMultipleObjects over an
// auto-reset wake event and the caller's handles, with the time limit as
// its timeout. wake() only sets the event, so any thread may call it (the
// console's stop handler runs on one of the system's). The serial device
// offers the event of its overlapped WaitCommEvent(EV_RXCHAR), so a waiting
// state wakes on the radio's byte; where the driver cannot wait that way it
// answers pollOnly, and the port is looked at every minimum tick.
#include <windows.h>

#include <algorithm>
#include <array>

#include "platform/heartbeat.h"

namespace platform {

namespace {

class EventBackend final : public WaitBackend {
public:
    EventBackend() : wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~EventBackend() override {
        if (wake_) CloseHandle(wake_);
    }
    EventBackend(const EventBackend&) = delete;
    EventBackend& operator=(const EventBackend&) = delete;

    Result wait(std::span<const NativeHandle> handles, std::optional<std::uint32_t> timeoutMs,
                bool wakeable) override {
        std::array<HANDLE, kMaxWaitHandles + 1> objects{};
        DWORD n = 0;
        const bool watchWake = wakeable && wake_;
        if (watchWake) objects[n++] = wake_;
        const DWORD first = n;
        for (NativeHandle h : handles.first(std::min(handles.size(), kMaxWaitHandles)))
            objects[n++] = reinterpret_cast<HANDLE>(h);
        Result out;
        if (n == 0) {
            if (!timeoutMs) return out;  // nothing could end it
            Sleep(*timeoutMs);
            out.timedOut = true;
            return out;
        }
        const DWORD r = WaitForMultipleObjects(n, objects.data(), FALSE, timeoutMs ? *timeoutMs : INFINITE);
        if (r == WAIT_TIMEOUT) {
            out.timedOut = true;
        } else if (r >= WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + n) {
            const DWORD i = r - WAIT_OBJECT_0;
            if (watchWake && i == 0)
                out.woken = true;  // the auto-reset event is consumed
            else
                out.ready = std::uint64_t{1} << (i - first);
        } else if (r >= WAIT_ABANDONED_0 && r < WAIT_ABANDONED_0 + n) {
            out.ready = std::uint64_t{1} << (r - WAIT_ABANDONED_0 - (watchWake ? 1 : 0));
        } else {
            // The wait itself failed: rest a tick rather than spin.
            Sleep(std::min(timeoutMs.value_or(kMinTickMs), kMinTickMs));
            out.timedOut = true;
        }
        return out;
    }

    void wake() override {
        if (wake_) SetEvent(wake_);
    }

private:
    HANDLE wake_;
};

}  // namespace

std::unique_ptr<WaitBackend> makeSystemWaitBackend() { return std::make_unique<EventBackend>(); }

}  // namespace platform
