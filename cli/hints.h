// What the writer tells an operator about a port that would not open: the
// reason in words and what usually mends it.
#pragma once

#include <string>

#include "platform/portSurvey.h"
#include "platform/serialDevice.h"
#include "shell/ports.h"

namespace cli {

// What -v adds to a failed open of COM `port` (`devicePath`) under `plan`:
// the reason and the hint that fits it, the same as the paragraph's
// (shell::openFailureSummary).
std::string openFailureHint(std::int32_t port, const platform::SerialStatus& status, const std::string& devicePath,
                            const shell::PortPlan& plan, const platform::PortSurvey& survey);

}  // namespace cli
