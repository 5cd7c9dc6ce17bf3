// What the Qt main and gang windows share of their frame and input: the
// client area with its two bevelled panels, OK as the one default button
// with the three buttons' clicks, Enter and Esc wherever the focus is, and
// the read-only log.
#pragma once

#include <functional>

#include "ui/windowActions.h"

class QFrame;
class QKeyEvent;
class QMainWindow;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace app {

using ui::WindowActions;

struct WindowFrame {
    QWidget* client = nullptr;  // the central widget, in the button-face colour
    QFrame* outerPanel = nullptr;
    QFrame* mainPanel = nullptr;
};
// The client area of `window` (its resizes reach `window`'s event filter)
// and the raised outer and sunken inner panel on it.
WindowFrame makeWindowFrame(QMainWindow* window);

// OK, Cancel and Exit of a window: their clicks go to `actions`. No button
// takes Enter by itself (OK only looks like the default): while OK is
// disabled the focus moves on to Cancel or Exit, and an operator pressing
// Enter for the next radio must not end the program.
void wireButtons(QPushButton* start, QPushButton* cancel, QPushButton* exit, const WindowActions& actions);

// Enter is OK's whatever has the focus, and Esc is Cancel's; true when
// `event` was one of them.
bool handleWindowKey(QKeyEvent* event, const WindowActions& actions);

// The log: read-only, its scroll bar always there, focus only by a click
// (not a tab stop), no undo history.
void setUpLog(QPlainTextEdit* log);

}  // namespace app
