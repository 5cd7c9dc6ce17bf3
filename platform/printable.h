// Text from outside (a device path, a [Ports] value, a settings value, a
// word of the command line) on its way to a terminal or a log: control bytes
// shown as \x1b and the like, so an escape sequence in a file name cannot
// move the cursor, recolour or retitle the operator's terminal.
#pragma once

#include <string>
#include <string_view>

namespace platform {

enum class LineBreaks { Escaped, Kept };

// `text` with every C0 control byte, DEL and C1 control written as \xHH:
// the C1 controls in their UTF-8 form (C2 80 to C2 9F) and as single bytes
// 80 to 9F that are no part of a UTF-8 character (a lone 9B is a terminal's
// 8-bit CSI), except where the system's double-byte code page makes such a
// byte the lead or trail of a character. Everything else, backslashes and
// other non-ASCII bytes included, stays as it is, so the form of a text that
// is printable already is the text itself. With LineBreaks::Kept a line
// break (LF, or CR LF) stays too, a carriage return alone does not: for a
// message of several lines, made of our own words and outside text,
// checked as a whole where it is written.
std::string printable(std::string_view text, LineBreaks lineBreaks = LineBreaks::Escaped);

}  // namespace platform
