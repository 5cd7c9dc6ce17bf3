// The built-in OVL text: every title, caption, size, font setting, menu
// line, progress line and error text the tool shows. It is compiled in; no
// text file is read at run time. Read it through text::TextStore, never directly.
#pragma once

#include <cstdint>

// The lines, without line ends; they live for the whole process.
extern const char* const OvlLines[];
// Number of elements of OvlLines (149).
extern const std::int32_t OvlLineCount;
