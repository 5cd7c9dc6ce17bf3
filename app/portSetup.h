// Where the window's port numbers lead for this run: the mapped serial
// devices, or the simulated radio with --simulate; with --trace every
// device is wrapped so that its traffic is recorded.
#pragma once

#include <string>

#include "app/options.h"
#include "link/portOpener.h"

namespace app {

// `settingsPath` holds the [Ports] mapping (may be empty). Empty when the
// trace file cannot be opened; `error` then says why.
PortOpener makePortOpener(const Options& options, const std::string& settingsPath, std::string& error);

}  // namespace app
