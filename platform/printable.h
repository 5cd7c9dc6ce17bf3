// Text from outside (a device path, a [Ports] value, a settings value) on
// its way to a terminal or a log: control bytes shown as \x1b and the like,
// so an escape sequence in a file name cannot move the cursor, recolour or
// retitle the operator's terminal.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// `text` with every C0 control byte, DEL, and the C1 controls in their
// UTF-8 form (C2 80 to C2 9F) written as \xHH; everything else, backslashes
// and other non-ASCII bytes included, as it is.
std::string printable(std::string_view text);

}  // namespace platform
