// What the writer tells an operator about a port that would not open: the
// reason in words and what usually mends it.
#pragma once

#include <string>

#include "platform/portSurvey.h"
#include "platform/serialDevice.h"

namespace cli {

// What -v adds to a failed open of `devicePath`: the reason and the hint
// that fits it, the same as the paragraph's (shell::openFailureSummary).
std::string openFailureHint(const platform::SerialStatus& status, const std::string& devicePath,
                            const platform::PortSurvey& survey);

}  // namespace cli
