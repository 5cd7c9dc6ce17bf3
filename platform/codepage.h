// The system code page's double-byte rule.
#pragma once

#include <cstdint>

namespace platform {

// True when `byte` starts a two-byte character in the system code page.
// Only double-byte code pages (Shift-JIS, GBK, Big5, UHC, EUC) have lead
// bytes; UTF-8 and single-byte locales have none.
bool isLeadByte(std::uint8_t byte);

}  // namespace platform
