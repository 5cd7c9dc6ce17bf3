#include "cli/report.h"

#include "cli/exitStatus.h"

namespace cli {

// Only a success is replaced; a status that already tells of a failure passes through unchanged.
int OutputFailures::exitStatus(int status) const { return any() && status == kExitOk ? kExitSetup : status; }

}  // namespace cli
