// The wall clock the report stamps units with. Only the report reads it:
// every duration comes from the tick count.
#pragma once

#include <string>

namespace shell {

// ISO 8601 UTC of the system's wall clock, to the millisecond.
std::string wallClockNow();

}  // namespace shell
