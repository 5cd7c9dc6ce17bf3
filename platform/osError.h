// The system's own words for its error numbers.
#pragma once

#include <string>

namespace platform {

// The text the system gives for `code`: an errno value on POSIX, a Win32
// error (GetLastError) on Windows, without a trailing full stop or line end.
std::string osErrorText(int code);

}  // namespace platform
