// The registry calls beneath the Windows device watch, in a table so tests
// can have the registry refuse the watch and give it back later.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/deviceWatch.h"

namespace platform::win {

struct RegistryCalls {
    // RegOpenKeyExA of HKLM\HARDWARE\DEVICEMAP for notification.
    std::function<LSTATUS(HKEY* key)> openDeviceMap;
    // RegNotifyChangeKeyValue on it and its subkeys, signalling `event`.
    std::function<LSTATUS(HKEY key, HANDLE event)> notify;
};

const RegistryCalls& realRegistryCalls();

// The device watch on the calls in `calls` (makeSystemDeviceWatch gives the
// real ones).
std::unique_ptr<DeviceWatch> makeRegistryDeviceWatch(RegistryCalls calls, std::string& why);

}  // namespace platform::win
