/*
 * Creates, measures and places plain Win32 windows: bevelled panels, layout numbers turned into
 * device pixels, window text and tooltips. The panel class is registered by the first createPanel
 * call, and a panel carries its bevel packed in its user data, which panelProc unpacks when it
 * paints. A tooltip finds its tool by the pair of owner and tool window, so later calls must pass
 * the same pair that createTooltip was given.
 */
#include "app/win32/winControls.h"

#include <commctrl.h>

#include <vector>

namespace app::win32 {

namespace {

constexpr char kPanelClass[] = "KT6143R.Panel";
// The panel keeps its bevel in its window data: kind in the low byte, width above.
LONG_PTR packBevel(Bevel bevel, int width) { return (static_cast<LONG_PTR>(width) << 8) | (bevel == Bevel::Raised ? 1 : 2); }

void drawBevel(HDC dc, RECT r, Bevel bevel, int width) {
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF dark = GetSysColor(COLOR_BTNSHADOW);
    const COLORREF topLeft = bevel == Bevel::Raised ? light : dark;
    const COLORREF bottomRight = bevel == Bevel::Raised ? dark : light;
    // Each pass draws a ring one pixel wide and moves inward. The loop ends early once a side is
    // down to one pixel, so a wide bevel cannot turn a small panel's rectangle inside out.
    for (int i = 0; i < width && r.right - r.left > 1 && r.bottom - r.top > 1; ++i) {
        RECT edge;
        // ETO_OPAQUE without text fills the rectangle with the background colour, so no brush is
        // needed. The top and left strips stop one pixel short and leave the two shared corners to
        // the other colour.
        SetBkColor(dc, topLeft);
        edge = {r.left, r.top, r.right - 1, r.top + 1};
        ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &edge, nullptr, 0, nullptr);
        edge = {r.left, r.top, r.left + 1, r.bottom - 1};
        ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &edge, nullptr, 0, nullptr);
        SetBkColor(dc, bottomRight);
        edge = {r.right - 1, r.top, r.right, r.bottom};
        ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &edge, nullptr, 0, nullptr);
        edge = {r.left, r.bottom - 1, r.right, r.bottom};
        ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &edge, nullptr, 0, nullptr);
        InflateRect(&r, -1, -1);
    }
}

LRESULT CALLBACK panelProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORBTN:
        case WM_DRAWITEM:
            // Controls send these to their direct parent, which is the panel. The result must go
            // back too: for the colour messages it is the brush that the control paints with.
            return SendMessageA(GetParent(hwnd), msg, wp, lp);
        case WM_ERASEBKGND: return 1;  // painted whole in WM_PAINT
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT r;
            GetClientRect(hwnd, &r);
            FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
            const LONG_PTR data = GetWindowLongPtrA(hwnd, GWLP_USERDATA);
            // A raised bevel 2 pixels wide is stored as 2 * 256 + 1 = 513; the low byte gives back
            // 1 and the shift gives 2.
            drawBevel(dc, r, (data & 0xFF) == 1 ? Bevel::Raised : Bevel::Lowered, static_cast<int>(data >> 8));
            EndPaint(hwnd, &ps);
            return 0;
        }
        default: return DefWindowProcA(hwnd, msg, wp, lp);
    }
}

bool registerPanelClass() {
    // The static runs the registration once. A failure is kept as well, so later calls return
    // false without another try.
    static const bool registered = [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = panelProc;
        wc.hInstance = instance();
        wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
        wc.lpszClassName = kPanelClass;
        return RegisterClassExA(&wc) != 0;
    }();
    return registered;
}

TOOLINFOA toolOf(HWND owner, HWND tool) {
    TOOLINFOA t{};
    t.cbSize = TTTOOLINFOA_V2_SIZE;  // understood by every version of the control
    t.hwnd = owner;
    t.uId = reinterpret_cast<UINT_PTR>(tool);
    return t;
}

}  // namespace

HINSTANCE instance() { return GetModuleHandleA(nullptr); }

HWND createPanel(HWND parent, Bevel bevel, int width) {
    if (!registerPanelClass()) return nullptr;
    // A control parent: Tab and the dialog keys reach the controls inside.
    HWND p = CreateWindowExA(WS_EX_CONTROLPARENT, kPanelClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0,
                             0, parent, nullptr, instance(), nullptr);
    if (p) SetWindowLongPtrA(p, GWLP_USERDATA, packBevel(bevel, width));
    return p;
}

int windowDpi(HWND window) {
    // Windows 10 knows the density per window; older systems have one.
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // Looked up at run time, because a direct import would keep the program from starting where
    // user32.dll lacks the function. The pointer is then null and the screen's density is used.
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow && window) {
        const UINT d = getDpiForWindow(window);
        if (d > 0) return static_cast<int>(d);
    }
    HDC screen = GetDC(nullptr);
    const int d = screen ? GetDeviceCaps(screen, LOGPIXELSY) : kBaseDpi;
    if (screen) ReleaseDC(nullptr, screen);
    return d > 0 ? d : kBaseDpi;
}

// MulDiv rounds to the nearest pixel: 5 at 120 dpi is 6.25 and becomes 6.
int scaled(int v, int dpi) { return dpi == kBaseDpi ? v : MulDiv(v, dpi, kBaseDpi); }

ui::Rect scaled(const ui::Rect& r, int dpi) {
    if (dpi == kBaseDpi) return r;
    // Edges scale, so neighbours stay neighbours.
    const int left = scaled(r.left, dpi), top = scaled(r.top, dpi);
    // At 120 dpi, left 3 and width 10 give edges 4 and 16, so the width is 12. Scaling the width
    // alone would give 13 and overlap a neighbour that starts at 13, which lands on 16.
    return {left, top, scaled(r.right(), dpi) - left, scaled(r.bottom(), dpi) - top};
}

void place(HWND control, const ui::Rect& r) {
    // Without SWP_NOZORDER the null handle would mean the top of the z-order, and with it the Tab
    // order would change.
    SetWindowPos(control, nullptr, r.left, r.top, r.width, r.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

ui::Rect windowRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

std::string windowText(HWND window) {
    const int n = GetWindowTextLengthA(window);
    if (n <= 0) return {};
    std::vector<char> buffer(static_cast<std::size_t>(n) + 1);
    const int got = GetWindowTextA(window, buffer.data(), n + 1);
    // The length asked for first may be larger than the real text, so the string is cut to the
    // count actually copied.
    return std::string(buffer.data(), static_cast<std::size_t>(got > 0 ? got : 0));
}

}  // namespace app::win32

namespace app::win32 {

HWND createTooltip(HWND owner, HWND tool) {
    HWND tip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0, 0,
                               0, 0, owner, nullptr, instance(), nullptr);
    if (!tip) return nullptr;
    TOOLINFOA t = toolOf(owner, tool);
    // With a tool window, the tip subclasses it to see its mouse messages. Without one, it stays
    // hidden until trackTooltip activates it.
    t.uFlags = tool ? TTF_IDISHWND | TTF_SUBCLASS : TTF_TRACK | TTF_ABSOLUTE;
    t.lpszText = const_cast<char*>("");
    SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&t));
    return tip;
}

void setTooltipText(HWND tip, HWND owner, HWND tool, const std::string& text) {
    if (!tip) return;
    TOOLINFOA t = toolOf(owner, tool);
    std::string copy = text;  // the message takes a writable text
    t.lpszText = copy.data();
    SendMessageA(tip, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&t));
}

void trackTooltip(HWND tip, HWND owner, bool show, int x, int y) {
    if (!tip) return;
    TOOLINFOA t = toolOf(owner, nullptr);
    // The position goes first, so the tip does not flash up at its previous place.
    if (show) SendMessageA(tip, TTM_TRACKPOSITION, 0, MAKELPARAM(x, y));
    SendMessageA(tip, TTM_TRACKACTIVATE, show, reinterpret_cast<LPARAM>(&t));
}

}  // namespace app::win32
