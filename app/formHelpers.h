// Small conversions that the window and its dialog share.
#pragma once

#include <string>

#include <QString>
#include <QWidget>

#include "ui/geometry.h"

namespace app {

// Text of the text store (system code page) as Qt text.
inline QString qs(const std::string& s) {
    return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size()));
}

inline void place(QWidget* w, const ui::Rect& r) { w->setGeometry(r.left, r.top, r.width, r.height); }

}  // namespace app
