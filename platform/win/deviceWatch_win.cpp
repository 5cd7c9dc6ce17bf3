// The device watch on Windows: drivers register every COM port under
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM as it arrives and take it
// away as it leaves, so one RegNotifyChangeKeyValue on DEVICEMAP and its
// subkeys (SERIALCOMM itself may not exist before the first port) signals
// an event for every change. The notification is good for one change:
// takeChanges() resets the event and asks again. It is asked on the thread
// that waits, which lives as long as the watch. The event outlives the
// watch while a wait taken from it still holds it (InputWait::keepAlive):
// the window makes a new watch while its tick thread sleeps on the old one.
//
// Where the key cannot be opened or watched, the slow look stands in, and
// each look asks the registry again.
#include <windows.h>

#include <memory>
#include <utility>

#include "platform/deviceWatch.h"
#include "platform/osError.h"
#include "platform/win/deviceWatch_win.h"

namespace platform::win {

namespace {

constexpr const char* kDeviceMapKey = "HARDWARE\\DEVICEMAP";
constexpr DWORD kFilter = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;

std::string failed(const char* call, LSTATUS r) {
    return std::string(call) + " HKLM\\" + kDeviceMapKey + ": " + osErrorText(static_cast<int>(r));
}

class RegistryWatch final : public DeviceWatch {
public:
    RegistryWatch(HANDLE event, RegistryCalls calls)
        : calls_(std::move(calls)), event_(event, [](HANDLE h) { CloseHandle(h); }) {
        watch();
    }
    ~RegistryWatch() override {
        if (key_) RegCloseKey(key_);  // ends the notification, which then sets the event
    }
    RegistryWatch(const RegistryWatch&) = delete;
    RegistryWatch& operator=(const RegistryWatch&) = delete;

    InputWait prepareWait() override {
        InputWait w;
        w.handle = reinterpret_cast<NativeHandle>(event_.get());
        w.keepAlive = event_;
        w.dueTick = slow_.dueTick();
        return w;
    }

    bool takeChanges() override {
        if (slow_.due()) {
            watch();
            return true;
        }
        if (WaitForSingleObject(event_.get(), 0) != WAIT_OBJECT_0) return false;
        ResetEvent(event_.get());
        watch();
        return true;
    }

    std::string slowLook() const override { return slow_.why(); }

private:
    // Opens the key when it is not open yet and asks for its next change;
    // the slow look stands in while either is refused.
    void watch() {
        if (!key_) {
            const LSTATUS r = calls_.openDeviceMap(&key_);
            if (r != ERROR_SUCCESS) {
                key_ = nullptr;
                slow_.start(failed("RegOpenKeyEx", r));
                return;
            }
        }
        const LSTATUS r = calls_.notify(key_, event_.get());
        if (r != ERROR_SUCCESS) {
            slow_.start(failed("RegNotifyChangeKeyValue", r));
            return;
        }
        slow_.stop();
    }

    RegistryCalls calls_;
    HKEY key_ = nullptr;
    std::shared_ptr<void> event_;
    SlowLook slow_;
};

}  // namespace

const RegistryCalls& realRegistryCalls() {
    static const RegistryCalls calls{
        [](HKEY* key) { return RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDeviceMapKey, 0, KEY_NOTIFY | KEY_READ, key); },
        [](HKEY key, HANDLE event) { return RegNotifyChangeKeyValue(key, TRUE, kFilter, event, TRUE); },
    };
    return calls;
}

std::unique_ptr<DeviceWatch> makeRegistryDeviceWatch(RegistryCalls calls, std::string& why) {
    std::unique_ptr<DeviceWatch> watch;
    if (HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr))
        watch = std::make_unique<RegistryWatch>(event, std::move(calls));
    else
        watch = makeLookingWatch("CreateEvent: " + osErrorText(static_cast<int>(GetLastError())));
    why = watch->slowLook();
    return watch;
}

}  // namespace platform::win

namespace platform {

std::unique_ptr<DeviceWatch> makeSystemDeviceWatch(const std::vector<std::string>&, std::string& why) {
    return win::makeRegistryDeviceWatch(win::realRegistryCalls(), why);
}

}  // namespace platform
