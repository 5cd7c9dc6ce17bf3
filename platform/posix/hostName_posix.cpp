#include <unistd.h>

#include <climits>

#include "platform/hostName.h"

namespace platform {

std::string hostName() {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return {};
    return buf;
}

}  // namespace platform
