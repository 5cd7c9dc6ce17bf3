// Gang writing: several radios at once from one process, one engine per
// port, all stepped by one loop in one thread.
//
// How a run goes. Every port has its own engine, status display, log and
// unit counter. One heartbeat waits for all of them at once (one poll() over
// every port's device): the first port whose byte, countdown or next
// self-paced step comes is stepped, and only the ports whose moment has come
// step; each port's pump timer runs on the same loop. So a port that fails,
// stalls or vanishes holds up no other: its engine times out or fails by
// itself while the others step on. A round starts a unit on every port (each as soon as its
// engine is in Ready) and ends once every one of them has an outcome and is
// back in Ready, lines off and port closed. Then the next round follows
// after Enter, or at once with --no-wait. A failed unit ends the run after
// its round, unless --keep-going, where its port simply takes part in the
// next round again. A stop signal cancels every running write like the
// Cancel button. The run ends with a summary table per port.
#pragma once

#include <functional>
#include <vector>

#include "cli/flash.h"
#include "cli/gangTargets.h"

namespace cli {

// What a test sees of a gang after every tick.
struct GangView {
    std::vector<const clsMainSeq*> engines;  // in the order of the targets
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
