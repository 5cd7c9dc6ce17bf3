#include <cstring>

#include "platform/osError.h"

namespace platform {

std::string osErrorText(int code) { return std::strerror(code); }

}  // namespace platform
