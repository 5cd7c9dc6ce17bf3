// The device watch on Windows: drivers register every COM port under
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM as it arrives and take it
// away as it leaves, so one RegNotifyChangeKeyValue on DEVICEMAP and its
// subkeys (SERIALCOMM itself may not exist before the first port) signals
// an event for every change. The notification is good for one change:
// takeChanges() resets the event and asks again. It is asked on the thread
// that waits, which lives as long as the watch. The event outlives the
// watch while a wait taken from it still holds it (InputWait::keepAlive):
// the window makes a new watch while its tick thread sleeps on the old one.
#include <windows.h>

#include <memory>

#include "platform/deviceWatch.h"
#include "platform/osError.h"

namespace platform {

namespace {

constexpr const char* kDeviceMapKey = "HARDWARE\\DEVICEMAP";
constexpr DWORD kFilter = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;

class RegistryWatch final : public DeviceWatch {
public:
    RegistryWatch(HKEY key, HANDLE event)
        : key_(key), event_(event, [](HANDLE h) { CloseHandle(h); }) {}
    ~RegistryWatch() override {
        RegCloseKey(key_);  // ends the notification, which then sets the event
    }
    RegistryWatch(const RegistryWatch&) = delete;
    RegistryWatch& operator=(const RegistryWatch&) = delete;

    LSTATUS arm() { return RegNotifyChangeKeyValue(key_, TRUE, kFilter, event_.get(), TRUE); }

    InputWait prepareWait() override {
        InputWait w;
        w.handle = reinterpret_cast<NativeHandle>(event_.get());
        w.keepAlive = event_;
        return w;
    }

    bool takeChanges() override {
        if (WaitForSingleObject(event_.get(), 0) != WAIT_OBJECT_0) return false;
        ResetEvent(event_.get());
        arm();
        return true;
    }

private:
    HKEY key_;
    std::shared_ptr<void> event_;
};

}  // namespace

std::unique_ptr<DeviceWatch> makeSystemDeviceWatch(const std::vector<std::string>&, std::string& why) {
    HKEY key = nullptr;
    LSTATUS r = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDeviceMapKey, 0, KEY_NOTIFY | KEY_READ, &key);
    if (r != ERROR_SUCCESS) {
        why = std::string("RegOpenKeyEx HKLM\\") + kDeviceMapKey + ": " + osErrorText(static_cast<int>(r));
        return nullptr;
    }
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event) {
        why = "CreateEvent: " + osErrorText(static_cast<int>(GetLastError()));
        RegCloseKey(key);
        return nullptr;
    }
    auto watch = std::make_unique<RegistryWatch>(key, event);
    if ((r = watch->arm()) != ERROR_SUCCESS) {
        why = std::string("RegNotifyChangeKeyValue HKLM\\") + kDeviceMapKey + ": " + osErrorText(static_cast<int>(r));
        return nullptr;
    }
    return watch;
}

}  // namespace platform
