// The run loop of the command-line writer, for one port and for a gang
// alike: one port is a gang of one with the one-port display.
//
// How a run goes. Every port (a target) has its own shell::Writer: engine,
// status display, log, meter, unit counter and trace. One shell::Gang
// sleeps on one heartbeat for all of them and only the ports whose byte,
// countdown or self-paced step has come are stepped. A round starts a unit
// on every port (each as soon as its engine is in Ready) and ends once
// every one of them has an outcome and is back in Ready, lines off and
// port closed. The next round follows after Enter, or at once with
// --no-wait. A failed unit ends the run after its round unless
// --keep-going, where its port takes part in the next round again.
// --timeout cancels a port's unit by itself, like its Cancel button. A
// stop signal cancels every running write the same way; a second one only
// hurries the end. Unit accounting, the watchdog, the trace's closing line,
// Enter and the stop live here once; what the operator reads is the
// RunDisplay's.
#pragma once

#include <vector>

#include "cli/flash.h"
#include "cli/gang.h"
#include "cli/gangTargets.h"
#include "cli/runDisplay.h"

namespace cli {

struct RunShape {
    // Several ports: each port's trace in a file of its own, its name and
    // round in the report, drains spread over steps, the gang's hook.
    bool gang = false;
    const GangHooks* hooks = nullptr;
    // The [Ports] mapping of the settings file, read once for the run.
    PortMap ports;
};

// Runs `targets` (at least one) and returns the exit status (exitStatus.h).
int runTargets(const Options& options, FlashIo& io, std::vector<GangTarget> targets, RunDisplay& display,
               const RunShape& shape);

}  // namespace cli
