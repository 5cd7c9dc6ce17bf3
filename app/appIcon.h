// The program's icon, drawn in code: a handheld radio with a download
// arrow across its screen. One drawing serves the window icon and the PNG
// that the build installs for the desktop entry.
#pragma once

#include <QImage>

namespace app {

// The icon at `size` x `size` pixels, transparent around the drawing.
QImage paintAppIcon(int size);

}  // namespace app
