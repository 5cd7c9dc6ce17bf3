#include "app/win32/windowInput.h"

namespace app::win32 {

LoopEnd serveMessages(const MessageFilter& filter, const std::function<bool()>& done, DWORD timeoutMs, int* exitCode) {
    const DWORD start = GetTickCount();
    if (done && done()) return LoopEnd::Done;
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                if (exitCode) *exitCode = static_cast<int>(msg.wParam);
                return LoopEnd::Quit;
            }
            if (!filter || !filter(msg)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            if (done && done()) return LoopEnd::Done;
        }
        if (done && done()) return LoopEnd::Done;
        DWORD wait = INFINITE;
        if (timeoutMs != INFINITE) {
            const DWORD spent = GetTickCount() - start;
            if (spent >= timeoutMs) return LoopEnd::TimedOut;
            wait = timeoutMs - spent;
        }
        // Input already seen by an earlier peek but still queued wakes it too.
        MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

bool runModalLoop(const MessageFilter& filter, const std::function<bool()>& done) {
    int code = 0;
    if (serveMessages(filter, done, INFINITE, &code) != LoopEnd::Quit) return true;
    PostQuitMessage(code);  // the program ends: leave, and let the outer loops see it
    return false;
}

void WindowInput::attach(HWND window, HWND start, HWND cancel, HWND exit, HWND log, WindowActions actions) {
    window_ = window;
    start_ = start;
    cancel_ = cancel;
    exit_ = exit;
    log_ = log;
    actions_ = std::move(actions);
}

bool WindowInput::preTranslateMessage(MSG& msg) {
    if (!window_) return false;
    if (msg.message == WM_KEYDOWN && (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE) &&
        (msg.hwnd == window_ || IsChild(window_, msg.hwnd))) {
        const auto& action = msg.wParam == VK_RETURN ? actions_.enter : actions_.escape;
        if (action) action();
        return true;
    }
    return IsDialogMessageA(window_, &msg) != FALSE;
}

bool WindowInput::handleMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    if (!window_) return false;
    switch (msg) {
        case WM_COMMAND: {
            if (HIWORD(wp) != BN_CLICKED) return false;
            const int id = LOWORD(wp);
            if (id != IDOK && id != IDCANCEL && id != kExitButtonId) return false;
            // A disabled button does nothing, even when its click is sent.
            if (id == IDOK && IsWindowEnabled(start_) && actions_.start) actions_.start();
            if (id == IDCANCEL && IsWindowEnabled(cancel_) && actions_.cancel) actions_.cancel();
            if (id == kExitButtonId && actions_.exit) actions_.exit();
            result = 0;
            return true;
        }
        case DM_GETDEFID: result = MAKELRESULT(IDOK, DC_HASDEFID); return true;
        case WM_CTLCOLORSTATIC:
            // The log is read-only but reads as a text, not as a label.
            if (reinterpret_cast<HWND>(lp) != log_) return false;
            SetTextColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_WINDOWTEXT));
            SetBkColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_WINDOW));
            result = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
            return true;
        case WM_ACTIVATE:
            // Give the focus back to the control that had it; else to OK, or
            // to the window while OK is disabled, never to nothing.
            if (LOWORD(wp) == WA_INACTIVE) {
                HWND f = GetFocus();
                focusBeforeDeactivation_ = f && IsChild(window_, f) ? f : nullptr;
            } else {
                HWND f = focusBeforeDeactivation_ && IsWindow(focusBeforeDeactivation_) &&
                                 IsWindowEnabled(focusBeforeDeactivation_)
                             ? focusBeforeDeactivation_
                             : start_;
                SetFocus(f && IsWindowEnabled(f) ? f : window_);
            }
            result = 0;
            return true;
        default: return false;
    }
}

void WindowInput::enable(HWND button, bool enabled) {
    if (!enabled && button && GetFocus() == button) SetFocus(window_);
    EnableWindow(button, enabled);
}

int WindowInput::runMessageLoop() {
    int code = 0;
    serveMessages([this](MSG& m) { return preTranslateMessage(m); }, {}, INFINITE, &code);
    return code;
}

LoopEnd WindowInput::serveUntil(const std::function<bool()>& done, DWORD ms, int* exitCode) {
    return serveMessages([this](MSG& m) { return preTranslateMessage(m); }, done, ms, exitCode);
}

}  // namespace app::win32
