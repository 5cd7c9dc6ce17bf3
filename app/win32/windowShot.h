// A picture of a window for --shot: its menu bar and client area (what the
// Qt window's own picture shows), saved as a 24-bit BMP file.
#pragma once

#include <windows.h>

#include <string>

namespace app::win32 {

// False when the window cannot be read or the file cannot be written.
bool saveWindowShot(HWND window, const std::string& file);

}  // namespace app::win32
