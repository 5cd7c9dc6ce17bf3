// The checks of the window program's start-up that need no window.
#pragma once

#include <string>

namespace text {
class TextStore;
}

namespace ui {

// The fatal box's text when the built-in text lacks its marker.
inline constexpr char kFatalOvlText[] = "Fatal error !\nCannot open OVL file.\nInstall this application again !";

// Line 0 of "Sys_Ovl" is exactly "OVL": case and blanks count.
bool textMarkerOk(text::TextStore& text);

// The fatal box's caption: the executable's file name without its
// directory (empty for an empty path).
std::string executableFileName(const std::string& path);

}  // namespace ui
