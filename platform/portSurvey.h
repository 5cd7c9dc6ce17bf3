// What the system can tell about its serial devices without opening one:
// which are present, whether a path leads to one, which programs hold one,
// and whether this session may open it. Reports of a failed open, the COM
// menu and the COM port dialog are made from it.
//
// One implementation per OS: posix/ reads /dev, /sys, /proc and the group
// database; a Windows one answers from the registry's list of COM ports.
// The survey is a table of functions so that tests can fill in their own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/serialPorts.h"

namespace platform {

struct PortHolder {
    long pid = 0;
    std::string program;  // its short name ("minicom", "ModemManager")
};

struct HolderScan {
    // Processes that have the device open, by process id.
    std::vector<PortHolder> holders;
    // Names of processes whose open files this user may not look at (those
    // of other users), sorted, each once. One of them may hold the device.
    std::vector<std::string> unseen;
    // False when the scan stopped at its bound before it had looked at
    // every process.
    bool complete = true;
};

struct DeviceAccess {
    bool known = false;            // the device's group could be read
    std::string group;             // the group that owns the device ("dialout")
    bool sessionHasGroup = false;  // this process carries that group now
    bool userListed = false;       // the group database names this user in it
    bool groupMayOpen = true;      // the mode lets the group read and write it
};

struct PortSurvey {
    // The serial devices present (listSerialPorts()).
    std::function<std::vector<SerialPortInfo>()> present;
    // True when a serial device is at `path` now (links followed).
    std::function<bool(const std::string& path)> exists;
    // Who holds the device at `path`.
    std::function<HolderScan(const std::string& path)> holders;
    // What stands between this session and the device at `path`.
    std::function<DeviceAccess(const std::string& path)> access;
    // True when nothing is at `path` yet and a device may still appear
    // there: no such entry, or a component missing or no directory. A path
    // that is something else (a FIFO, a directory, a plain file) or could
    // never be opened (too long, a link loop, no access) is not absent: the
    // open says what is wrong with it. Unset: whatever is not present.
    std::function<bool(const std::string& path)> absent;
};

// The system's own answers.
const PortSurvey& systemPortSurvey();

}  // namespace platform
