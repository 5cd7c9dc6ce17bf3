// The window's message boxes behind platform::showMessageBox.
//
// Owner Application: a box of its own, parented to no window and modal to
// none, so the main window stays usable while it is open (Exit works even
// while a tick's error box waits); the call returns when the box is closed
// or the program is told to quit. Owner MainWindow: modal to the main window.
// Owner Dialog: modal to the dialog that is open now.
#pragma once

class QWidget;

namespace app {

// Installs the Qt boxes as the process's message box handler. `mainWindow`
// may be null until the window exists (see setMainWindow).
void installQtMessageBoxes(QWidget* mainWindow = nullptr);
void setMessageBoxMainWindow(QWidget* mainWindow);
// Closes every box these have open, as its OK would (a stop request).
void closeQtMessageBoxes();

}  // namespace app
