/*
 * Copies strerror's text at once, as a later call may overwrite it.
 */
#include <cstring>

#include "platform/os_error.h"

namespace platform {

std::string osErrorText(int code) { return std::strerror(code); }

}  // namespace platform
