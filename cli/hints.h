// What the writer tells an operator about a port that would not open: the
// reason in words and what usually mends it.
#pragma once

#include <string>

#include "platform/serial_device.h"

namespace cli {

// What -v adds to a failed open: the reason and the hint that fits it.
std::string openFailureHint(const platform::SerialStatus& status);

}  // namespace cli
