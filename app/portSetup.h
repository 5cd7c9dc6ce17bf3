// Where the window's port numbers lead for this run: the mapped serial
// devices, or the simulated radio with --simulate; with --trace every device
// is wrapped so that its traffic is recorded in the trace file.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "ui/options.h"
#include "link/portOpener.h"

namespace sim {
class Radio;
}

namespace app {

struct PortSetup {
    PortOpener opener;
    // With --simulate: the one radio behind every port, for the whole run.
    // Keep it until the engine is gone; its devices need it.
    std::shared_ptr<sim::Radio> radio;
    // With --trace: the open trace file, for as long as the devices.
    std::shared_ptr<std::ostream> trace;
    // With --trace: adds lines to that file, stamped like the devices' own.
    std::function<void(const std::vector<std::string>&)> traceNote;
    // Empty when all is well; else why the run cannot start.
    std::string error;
};

// `settingsPath` holds the [Ports] mapping (may be empty).
PortSetup makePortSetup(const ui::Options& options, const std::string& settingsPath);

}  // namespace app
