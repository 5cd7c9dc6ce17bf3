// The trace's closing line of a unit that a window's stop request
// cancelled, worded as the command-line writer's END line, for the main
// form and the gang form alike.
#pragma once

#include <string>

namespace shell {
class Writer;
}
namespace text {
class TextStore;
}

namespace ui {

// "END unit 3 cancelled: signal in state 33 (RomW_Data)", for the unit
// `writer` runs now, in the state it is in.
std::string stopEndLine(const shell::Writer& writer, text::TextStore& text);

}  // namespace ui
