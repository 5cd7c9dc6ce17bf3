// The /proc scan behind PortSurvey::holders, over any tree laid out like
// /proc, so tests can build one.
#pragma once

#include <cstddef>
#include <string>

#include "platform/portSurvey.h"

namespace platform::posix {

struct HolderScanLimits {
    std::size_t maxProcesses = 32768;  // process entries looked at
    std::size_t maxLinks = 65536;      // open-file links read, all processes together (~0.3 s)
    std::size_t maxHolders = 8;        // holders reported
    std::size_t maxUnseen = 256;       // names of processes that could not be looked at
};

// The processes under `procRoot` (normally "/proc") whose open files
// include the device at `devicePath`, found by their fd links: a link that
// reads as the path itself or as the device it resolves to. Processes whose
// fd folder cannot be read are named in `unseen`; a process that ends
// during the scan is simply missed.
HolderScan scanHoldersUnder(const std::string& procRoot, const std::string& devicePath,
                            const HolderScanLimits& limits = {});

}  // namespace platform::posix
