#include <windows.h>

#include "platform/hostName.h"

namespace platform {

std::string hostName() {
    char buf[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof buf;
    if (!GetComputerNameA(buf, &size)) return {};
    return std::string(buf, size);
}

}  // namespace platform
