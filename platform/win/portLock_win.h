// The port lock's Windows half, for the port survey: who holds a port now.
#pragma once

#include <optional>
#include <string>

#include "platform/portSurvey.h"

namespace platform::win {

// The copy of this tool that holds the lock of the port at `path`, if one
// does (the mutex exists); its name and process as its note gives them.
std::optional<PortHolder> portLockHolder(const std::string& path);

}  // namespace platform::win
