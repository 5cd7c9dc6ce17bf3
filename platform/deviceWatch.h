// Telling when serial devices come and go, without looking again and again.
//
// A DeviceWatch watches the places where some device paths would appear and
// gives a heartbeat what to wait on for the next change there, an InputWait
// as a device gives for its input. Once that wait has ended, its owner calls
// takeChanges(), which consumes the notifications and re-arms, and then
// looks at the devices again (the port survey). A wake-up may be for
// something else in the same place; no change after the watch was made is
// missed. So the way to wait for a device is: make the watch, look, and
// sleep on the watch while the device is still absent.
//
// Linux (posix/): inotify on each path's directory or, while that is
// missing (/dev/serial/by-id before the first adapter is plugged in), on
// its nearest parent that exists, moved down or up as directories appear
// and vanish. Windows (win/): the registry's lists of devices
// (HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP, where drivers register their COM
// ports), whatever the paths.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/serialDevice.h"

namespace platform {

class DeviceWatch {
public:
    virtual ~DeviceWatch() = default;
    // What a heartbeat waits on (Heartbeat::Wait::inputs): ready or
    // signalled once something may have changed since the last
    // takeChanges().
    virtual InputWait prepareWait() = 0;
    // Takes what has come and watches again; never waits. True when
    // something had come (and the devices are worth a look); cheap when
    // nothing had, so a caller may ask after every tick.
    virtual bool takeChanges() = 0;
};

// A watch over where `paths` would be. Null when the system refuses one,
// with the reason in `why` ("inotify_init1: Too many open files").
std::unique_ptr<DeviceWatch> makeSystemDeviceWatch(const std::vector<std::string>& paths, std::string& why);

}  // namespace platform
