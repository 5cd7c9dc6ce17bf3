// Gang writing: several radios at once from one process, one engine per
// port, all stepped by one loop in one thread (cli/run.h, the loop that a
// one-port run uses too). The run ends with a summary table per port.
#pragma once

#include <functional>
#include <vector>

#include "cli/flash.h"
#include "cli/gangTargets.h"

namespace cli {

// What a test sees of a gang after every tick.
struct GangView {
    std::vector<const seq::Engine*> engines;  // in the order of the targets
    std::int32_t round = 0;                  // from 1; 0 before the first
    std::uint64_t steps = 0;                 // ports' steps so far, all ports together
    StopRequest* stop = nullptr;
};

struct GangHooks {
    std::function<void(const GangView&)> onTick;
};

// True when `o` names more than one target.
bool isGang(const Options& o);

// Runs a gang over the targets of `options`; returns the exit status: 0
// when every unit on every port was written, else the status of the first
// failure (exitStatus.h). Uses `io` as runFlash() does, but for
// `simulatedRadio` and `onTick`: each simulated target makes its own radio
// with its own fault rows.
int runGang(const Options& options, FlashIo& io, const GangHooks& hooks = {});

}  // namespace cli
