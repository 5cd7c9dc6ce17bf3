#include "app/win32/stopPoke.h"

#include <atomic>

#include "ui/tickLoop.h"

namespace app::win32 {

namespace {

constexpr UINT kStopMessage = WM_APP + 40;
constexpr char kClass[] = "kt6143r stop requests";

std::atomic<HWND> g_window{nullptr};

void poke() {
    if (const HWND w = g_window.load()) PostMessageA(w, kStopMessage, 0, 0);
}

LRESULT CALLBACK stopWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kStopMessage) {
        ui::serveStopRequest();
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace

StopPoke::StopPoke() {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = stopWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kClass;
    if (RegisterClassExA(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return;
    window_ = CreateWindowExA(0, kClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    if (!window_) return;  // the tick thread still sees the request between ticks
    g_window.store(window_);
    ui::pokeOnStopRequest(poke);
}

StopPoke::~StopPoke() {
    if (!window_) return;
    ui::pokeOnStopRequest(nullptr);
    g_window.store(nullptr);
    DestroyWindow(window_);
}

}  // namespace app::win32
