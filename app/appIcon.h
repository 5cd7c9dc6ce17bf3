// The program's icon, drawn in code: a handheld radio with a download
// arrow across its screen. One drawing serves the window icon and the
// PNG and SVG files that the build installs for the desktop entry.
#pragma once

#include <QImage>

class QPainter;

namespace app {

// The side of the square the drawing is made on, in the painter's units.
inline constexpr int kAppIconGrid = 64;

// Draws the icon into the square 0..kAppIconGrid of `p`'s current
// coordinates; nothing is drawn around it.
void drawAppIcon(QPainter& p);

// The icon at `size` x `size` pixels, transparent around the drawing.
QImage paintAppIcon(int size);

}  // namespace app
