// The inotify calls beneath the device watch, in a table so tests can have
// the system refuse a watch (ENOSPC, EMFILE) and give it back later.
// realInotifyCalls() holds the real ones; each entry follows its system
// call's contract: -1 with errno set on failure.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/deviceWatch.h"

namespace platform::posix {

struct InotifyCalls {
    std::function<int(int flags)> init1;
    std::function<int(int fd, const char* path, std::uint32_t mask)> addWatch;
    std::function<int(int fd, int wd)> rmWatch;
};

const InotifyCalls& realInotifyCalls();

// The device watch on the calls in `calls` (makeSystemDeviceWatch gives the
// real ones).
std::unique_ptr<DeviceWatch> makeInotifyDeviceWatch(const std::vector<std::string>& paths, InotifyCalls calls,
                                                    std::string& why);

}  // namespace platform::posix
