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
//
// Where the system refuses a watch (inotify's watches or instances used up:
// ENOSPC, EMFILE; a registry key that cannot be watched), the watch does
// not sleep for ever: it looks once every kSlowLookMs instead, by a due
// tick rather than a busy poll, says why in slowLook(), and goes back to
// being told as soon as the system gives the watch again.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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
    // Why this watch looks once every kSlowLookMs instead of being told
    // ("inotify_add_watch /dev: No space left on device"); empty while the
    // system tells it.
    virtual std::string slowLook() const { return {}; }
};

// How often a watch that the system refused looks instead.
inline constexpr std::uint32_t kSlowLookMs = 1000;

// The clock of a watch's slow look: due once every kSlowLookMs while it is
// on, from the moment it was turned on.
class SlowLook {
public:
    // Turns it on (a watch refused) with the reason; a look already due
    // keeps its time.
    void start(std::string why);
    // The system watches again.
    void stop();
    bool on() const { return !why_.empty(); }
    const std::string& why() const { return why_; }
    // The tick of the next look, while on.
    std::optional<std::uint32_t> dueTick() const;
    // True, once, when the next look has come; the one after is then due.
    bool due();

private:
    std::string why_;
    std::uint32_t next_ = 0;
};

// A watch the system tells nothing: only the slow look, for `why` (a
// system without inotify, an event that cannot be made).
std::unique_ptr<DeviceWatch> makeLookingWatch(std::string why);

// A watch over where `paths` would be. Never null from the system's own:
// when the system refuses to watch, the watch looks slowly (slowLook()),
// and `why` says so at once. Null only from a caller's maker that has no
// watch at all (tests).
std::unique_ptr<DeviceWatch> makeSystemDeviceWatch(const std::vector<std::string>& paths, std::string& why);

}  // namespace platform
