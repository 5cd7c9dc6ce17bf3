#include <windows.h>

#include "platform/codepage.h"

namespace platform {

// The system (ANSI) code page decides, as it does for every 8-bit text the
// program handles.
bool isLeadByte(std::uint8_t byte) { return IsDBCSLeadByte(byte) != FALSE; }

}  // namespace platform
