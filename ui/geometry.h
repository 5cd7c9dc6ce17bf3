// The window's and the COM port dialog's geometry as plain arithmetic, kept
// apart from the widgets so that every number can be checked on its own.
//
// All rectangles are left, top, width, height in pixels; right and bottom
// edges are exclusive (left + width, top + height). Divisions truncate
// toward zero, as C++ integer division does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ui {

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int right() const { return left + width; }
    int bottom() const { return top + height; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The controls of the main window for a client area of `clientWidth` x
// `clientHeight` (below the menu bar). Each rectangle is relative to the
// control's parent: outerPanel and mainPanel to the client area, the rest to
// mainPanel.
struct FormLayout {
    Rect outerPanel;
    Rect mainPanel;
    Rect progressBar;
    Rect buttonStart;
    Rect buttonCancel;
    Rect buttonExit;
    Rect log;
};
FormLayout layoutForm(int clientWidth, int clientHeight);

// The gang form: the main window's panels and buttons, and instead of its
// log and bar one row per port, a summary line and the selected port's log.
// Rows are `lineHeight` + 8 high. `minLogHeight` is what the log keeps when
// the client area is too small for every row; the rows scroll then.
struct GangLayout {
    Rect outerPanel;
    Rect mainPanel;
    Rect rows;  // the rows' viewport, relative to mainPanel
    int rowHeight = 0;
    int rowsHeight = 0;  // all rows together (more than rows.height: they scroll)
    Rect summary;
    Rect log;
    Rect buttonStart;
    Rect buttonCancel;
    Rect buttonExit;
    // Within a row of the viewport's width: COM number, bar, tip line.
    Rect rowLabel;
    Rect rowBar;
    Rect rowLine;
};
// `viewportFrame` is what the viewport's own border takes of its height
// (top and bottom together), so that every row still fits inside it.
GangLayout layoutGangForm(int clientWidth, int clientHeight, int lineHeight, int labelWidth, int ports,
                          int minLogHeight, int viewportFrame = 0);
// The client height the gang form asks for: the main window's, less its
// bar, plus every row, the viewport's border and the summary line; at most
// `maxClientHeight`.
int gangClientHeight(int formClientHeight, int lineHeight, int ports, int maxClientHeight, int viewportFrame = 0);

// The largest whole number strictly below barWidth / 3.2.
int buttonWidthFor(int barWidth);

// Outer top-left of a window of `width` x `height` on a screen of
// `screenWidth` x `screenHeight`: centred across, a little above the middle
// down. Negative when the screen is smaller than the window.
struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};
Point formPosition(int screenWidth, int screenHeight, int width, int height);

// `window` centred over `owner` (outer rectangles), not yet fitted.
Rect centreOver(const Rect& window, const Rect& owner);
// `window` pulled inside `workArea`; where it does not fit, its left and top
// edges win over its right and bottom edges.
Rect fitToWorkArea(const Rect& window, const Rect& workArea);

// The COM port dialog, from text measurements in the dialog's font.
struct DialogMetrics {
    int hW = 0;            // TH("W")
    int wWW = 0;           // TW("WW")
    int wField = 0;        // TW("255WWWW")
    int hFieldSample = 0;  // TH of the field's height sample: one text line
    int hFieldBorder = 0;  // what the field's frame adds to its text line (autoSizeEditBorder)
    int wNotice = 0;       // TW(notice text)
    int hNotice = 0;       // TH(notice text)
    int wButton = 0;       // TW(button width sample)
    int hOkCaption = 0;    // TH(OK caption)
    int hDeviceLine = 0;   // TH of the device line under the field; 0: no such line
};
// The device line sits under the field, as wide as the notice, and pushes the buttons (and the dialog's bottom)
// down by its own height.
struct DialogLayout {
    Rect notice;
    Rect field;
    Rect deviceLine;
    Rect ok;
    Rect cancel;
    int clientWidth = 0;
    int clientHeight = 0;
};
// The field is as tall as an edit control that sizes itself makes itself:
// its text line plus its border, so the frame does not clip the digits. The
// buttons keep their places from the text line alone.
DialogLayout layoutPortDialog(const DialogMetrics& m);

// The border a self-sizing edit control with a 3-D frame adds to its text
// line: 8 of the system's border widths (SM_CYBORDER, 1 px at 96 dpi).
constexpr int autoSizeEditBorder(int systemBorderPx) { return 8 * systemBorderPx; }

// The number typed into the COM port dialog: blanks and control characters
// trimmed from both ends, then an optional sign and the decimal digits up to
// the first other character. No digits give 0. Values beyond the 32-bit
// range saturate, so they stay out of any port range.
std::int32_t leadingNumber(const std::string& text);

// A whole decimal number as the window's sizes and font settings are
// written: optional leading blanks, an optional sign, digits, nothing after.
// Nothing when the text is not such a number or does not fit in 32 bits.
std::optional<std::int32_t> decimalNumber(const std::string& text);

}  // namespace ui
