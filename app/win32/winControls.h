// Small pieces that the Win32 window and its dialog share: the bevelled
// panel, pixel density, placing a control from a ui::Rect, window text.
#pragma once

#include <windows.h>

#include <string>

#include "ui/geometry.h"

namespace app::win32 {

// The density that the layout numbers of the text are written for.
inline constexpr int kBaseDpi = 96;

enum class Bevel { Raised, Lowered };

// A panel in the button-face colour with a bevel `width` pixels wide. It
// passes its children's notifications (commands, colours) to its parent,
// so the window sees them as if the children were its own.
HWND createPanel(HWND parent, Bevel bevel, int width);

// Pixels per inch of the monitor that `window` is on (the system's when the
// system cannot tell per window).
int windowDpi(HWND window);

// `r` in 96-dpi pixels as pixels at `dpi`.
ui::Rect scaled(const ui::Rect& r, int dpi);
int scaled(int v, int dpi);

void place(HWND control, const ui::Rect& r);
ui::Rect windowRect(HWND window);  // outer, in screen pixels

std::string windowText(HWND window);

// A tooltip owned by `owner` with one tool: the child window `tool` (the
// tip shows while the mouse rests on it), or, with a null `tool`, a tip
// that the caller shows and places itself (trackTooltip). Null when the
// system has no tooltips.
HWND createTooltip(HWND owner, HWND tool);
// The tool's text (copied).
void setTooltipText(HWND tip, HWND owner, HWND tool, const std::string& text);
// Shows a caller-placed tip at `x`, `y` (screen), or hides it.
void trackTooltip(HWND tip, HWND owner, bool show, int x = 0, int y = 0);

// The module of the program (for window classes and resources).
HINSTANCE instance();

}  // namespace app::win32
