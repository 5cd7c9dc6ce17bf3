// Ways out of the process.
#pragma once

namespace platform {

// The runtime's abnormal termination: reports "Abnormal program termination"
// on standard error and ends the process with status 3 at once, without
// running exit handlers or destructors.
[[noreturn]] void abnormalTermination();

}  // namespace platform
