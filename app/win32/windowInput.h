// What the Win32 main and gang windows share of their input: the message
// loop (and the modal dialog's variant), Enter and Esc wherever the focus
// is, Tab through IsDialogMessage, the clicks of OK, Cancel and Exit, the
// log's colours, and where the focus goes. The program's loop and the
// tests' loop are the same function.
#pragma once

#include <windows.h>

#include <functional>

#include "ui/windowActions.h"

namespace app::win32 {

enum class LoopEnd { Done, Quit, TimedOut };

// Says whether it handled `msg` (so it is not dispatched).
using MessageFilter = std::function<bool(MSG& msg)>;

// Serves the thread's messages, each to `filter` first, until `done` holds,
// WM_QUIT comes (its exit code into `exitCode`) or `timeoutMs` of real time
// have passed (INFINITE: never). Sleeps until the next message.
LoopEnd serveMessages(const MessageFilter& filter, const std::function<bool()>& done, DWORD timeoutMs = INFINITE,
                      int* exitCode = nullptr);

// A modal loop: serves until `done` holds. A WM_QUIT met on the way is
// posted again, so that the loops outside it end too; false then.
bool runModalLoop(const MessageFilter& filter, const std::function<bool()>& done);

using ui::WindowActions;

// The keys, buttons and log colours of a window whose buttons are OK
// (IDOK), Cancel (IDCANCEL) and Exit (kExitButtonId).
class WindowInput {
public:
    static constexpr int kExitButtonId = 3;

    void attach(HWND window, HWND start, HWND cancel, HWND exit, HWND log, WindowActions actions);

    // Enter is OK's whatever has the focus, and Esc is Cancel's: no other
    // button takes Enter, so an operator pressing Enter for the next radio
    // never ends the program. Space still presses the focused button; Tab
    // moves the focus. True when `msg` was handled.
    bool preTranslateMessage(MSG& msg);
    // The window's own messages that belong here: the buttons' clicks, the
    // default button, the log's colours, the focus on activation. True, with
    // `result`, when `msg` was handled.
    bool handleMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
    // Enables or disables OK or Cancel. A disabled control cannot keep the
    // focus (the system drops it, and keys then reach no control at all),
    // so a focused button hands it to the window first.
    void enable(HWND button, bool enabled);

    // The window's message loop until WM_QUIT; its exit code.
    int runMessageLoop();
    // The same loop until `done` holds, WM_QUIT comes or `ms` have passed.
    LoopEnd serveUntil(const std::function<bool()>& done, DWORD ms, int* exitCode = nullptr);

private:
    HWND window_ = nullptr;
    HWND start_ = nullptr;
    HWND cancel_ = nullptr;
    HWND exit_ = nullptr;
    HWND log_ = nullptr;
    WindowActions actions_;
    HWND focusBeforeDeactivation_ = nullptr;
};

}  // namespace app::win32
