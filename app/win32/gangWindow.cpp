#include "app/win32/gangWindow.h"

#include <commctrl.h>

#include <algorithm>

#include "app/win32/resources.h"
#include "app/win32/windowShot.h"
#include "app/win32/winControls.h"
#include "platform/console.h"
#include "seq/states.h"
#include "text/textStore.h"
#include "ui/tickLoop.h"

namespace app::win32 {

namespace {

constexpr char kGangClass[] = "KT6143R.GangForm";
constexpr char kRowsClass[] = "KT6143R.GangRows";
// Without WS_THICKFRAME and WS_MAXIMIZEBOX the user cannot resize the form, so its size stays the
// one worked out in createWindow().
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr int kBevelWidth = 3;
constexpr int kMinLogLines = 10;
constexpr int kFirstRowId = 100;  // label, bar and line of row i: 100 + 3i, +1, +2
constexpr COLORREF kErrorColour = RGB(0xC0, 0x00, 0x00);

// Returns a system error code, ERROR_SUCCESS when the class can be used. A class that already
// exists counts as success, so a second window can be made in the same process.
DWORD registerClass(const char* name, WNDPROC proc, HBRUSH background, bool icon) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance();
    if (icon)
        wc.hIcon = static_cast<HICON>(
            LoadImageA(wc.hInstance, MAKEINTRESOURCEA(KT_IDI_APP), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hbrBackground = background;
    wc.lpszClassName = name;
    if (RegisterClassExA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) return ERROR_SUCCESS;
    return GetLastError();
}

// The rows' viewport has a sunken client edge, top and bottom.
int viewportFrame() { return 2 * GetSystemMetrics(SM_CYEDGE); }

// The control starts with zero size and becomes visible once applyLayout() or layOutRows() places
// it. For a child window the menu argument carries the control id.
HWND makeControl(const char* cls, DWORD style, DWORD exStyle, HWND parent, int id) {
    return CreateWindowExA(exStyle, cls, "", WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance(), nullptr);
}

}  // namespace

std::unique_ptr<GangWindow> GangWindow::create(shell::Environment& env, text::TextStore& text,
                                               const ui::FormNumbers& numbers, std::vector<std::int32_t> ports,
                                               Setup setup, std::string& error) {
    std::unique_ptr<GangWindow> w(new GangWindow(numbers, ports.size(), std::move(setup)));
    if (const DWORD failed = w->createWindow(text); failed != ERROR_SUCCESS) {
        error = "The window cannot be created (system error " + std::to_string(failed) + ").";
        return nullptr;
    }
    ui::GangFormView& view = *w;
    w->gang_ = std::make_unique<ui::GangForm>(view, env, text, std::move(ports), w->setup_);
    ui::GangForm& gang = *w->gang_;
    w->input_.attach(w->hwnd_, w->startButton, w->cancelButton, w->exitButton, w->logEdit,
                     {[&gang] { gang.enterPressed(); }, [&gang] { gang.escapePressed(); },
                      [&gang] { gang.startClicked(); }, [&gang] { gang.cancelClicked(); },
                      [&gang] { gang.exitClicked(); }});
    w->gang_->present();
    return w;
}

GangWindow::GangWindow(const ui::FormNumbers& numbers, std::size_t ports, Setup setup)
    : numbers_(numbers), ports_(ports), setup_(std::move(setup)) {}

DWORD GangWindow::createWindow(text::TextStore& text) {
    if (const DWORD f = registerClass(kGangClass, DefWindowProcA, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), true);
        f != ERROR_SUCCESS)
        return f;
    if (const DWORD f = registerClass(kRowsClass, DefWindowProcA, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), false);
        f != ERROR_SUCCESS)
        return f;
    hwnd_ = CreateWindowExA(WS_EX_CONTROLPARENT, kGangClass, text.getText("Sys_AppTitle", 0).c_str(), kFormStyle, 0, 0,
                            0, 0, nullptr, nullptr, instance(), nullptr);
    if (!hwnd_) return GetLastError();
    SetWindowLongPtrA(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrA(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&GangWindow::windowProc));
    dpi_ = windowDpi(hwnd_);

    LOGFONTA lf{};
    lf.lfHeight = -MulDiv(numbers_.fontSize, dpi_, 72);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = static_cast<BYTE>(numbers_.charSet);
    lstrcpynA(lf.lfFaceName, numbers_.faceName.c_str(), LF_FACESIZE);
    font_ = CreateFontIndirectA(&lf);
    if (HDC dc = GetDC(hwnd_)) {
        HGDIOBJ before = SelectObject(dc, font_);
        TEXTMETRICA tm{};
        GetTextMetricsA(dc, &tm);
        lineHeight_ = static_cast<int>(tm.tmHeight);
        SIZE z{};
        GetTextExtentPoint32A(dc, "COM256", 6, &z);
        labelWidth_ = static_cast<int>(z.cx) + 4;
        SelectObject(dc, before);
        ReleaseDC(hwnd_, dc);
    }

    outerPanel = createPanel(hwnd_, Bevel::Raised, kBevelWidth);
    mainPanel = createPanel(hwnd_, Bevel::Lowered, kBevelWidth);
    SetWindowPos(mainPanel, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    startButton = makeControl("BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, mainPanel, IDOK);
    cancelButton = makeControl("BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 0, mainPanel, IDCANCEL);
    exitButton = makeControl("BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 0, mainPanel, kExitButtonId);
    SetWindowTextA(startButton, text.getText("App_ButtonCaption", 0).c_str());
    SetWindowTextA(cancelButton, text.getText("App_ButtonCaption", 1).c_str());
    SetWindowTextA(exitButton, text.getText("App_ButtonCaption", 2).c_str());

    rowsWindow_ =
        CreateWindowExA(WS_EX_CLIENTEDGE, kRowsClass, "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_CLIPCHILDREN, 0, 0, 0,
                        0, mainPanel, nullptr, instance(), nullptr);
    if (!rowsWindow_) return GetLastError();
    SetWindowLongPtrA(rowsWindow_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrA(rowsWindow_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&GangWindow::rowsProc));
    for (std::size_t i = 0; i < ports_; ++i) {
        const int id = kFirstRowId + 3 * static_cast<int>(i);
        Row r;
        r.label = makeControl("STATIC", SS_LEFT | SS_NOPREFIX | SS_NOTIFY | SS_CENTERIMAGE, 0, rowsWindow_, id);
        r.bar = makeControl(PROGRESS_CLASSA, 0, 0, rowsWindow_, id + 1);
        SendMessageA(r.bar, PBM_SETRANGE32, 0, seq::kProgressFull);
        r.line = makeControl("STATIC", SS_LEFT | SS_NOPREFIX | SS_NOTIFY | SS_CENTERIMAGE | SS_ENDELLIPSIS, 0,
                             rowsWindow_, id + 2);
        r.tip = createTooltip(rowsWindow_, r.label);
        rows_.push_back(r);
    }
    summary_ = makeControl("STATIC", SS_LEFT | SS_NOPREFIX, 0, mainPanel, 0);
    logEdit = makeControl("EDIT", ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL, WS_EX_CLIENTEDGE, mainPanel,
                        0);
    SendMessageA(logEdit, EM_SETLIMITTEXT, 0, 0);
    for (HWND w : {startButton, cancelButton, exitButton, summary_, logEdit})
        SendMessageA(w, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    for (const Row& r : rows_)
        for (HWND w : {r.label, r.line}) SendMessageA(w, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);

    // Sized like the main window, a row taller per port, up to the work area.
    RECT area{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    const int width = scaled(numbers_.width, dpi_);
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, kFormStyle, FALSE, WS_EX_CONTROLPARENT);
    const int frameHeight = frame.bottom - frame.top;
    const int clientHeight = ui::gangClientHeight(scaled(numbers_.height, dpi_) - frameHeight, lineHeight_,
                                                  static_cast<int>(ports_), (area.bottom - area.top) - frameHeight,
                                                  viewportFrame());
    const int height = clientHeight + frameHeight;
    const ui::Point p = ui::formPosition(area.right - area.left, area.bottom - area.top, width, height);
    SetWindowPos(hwnd_, nullptr, area.left + p.x, area.top + std::max(0, p.y), width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client;
    GetClientRect(hwnd_, &client);
    applyLayout(client.right, client.bottom);
    return ERROR_SUCCESS;
}

GangWindow::~GangWindow() {
    gang_.reset();  // stops the heartbeat thread, closes every port
    if (hwnd_) {
        // Clearing the pointers first sends the messages raised by DestroyWindow() to
        // DefWindowProcA instead of to an object that is being torn down. The font goes last,
        // after the controls that use it.
        SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
        if (rowsWindow_) SetWindowLongPtrA(rowsWindow_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }
    for (const Row& r : rows_)
        if (r.tip) DestroyWindow(r.tip);
    if (font_) DeleteObject(font_);
}

void GangWindow::show() {
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    UpdateWindow(hwnd_);
    shown_ = true;
    if (setup_.startThread) gang_->startThread();
    gang_->present();
}

void GangWindow::applyLayout(int width, int height) {
    if (!outerPanel) return;
    const ui::GangLayout g = ui::layoutGangForm(width, height, lineHeight_, labelWidth_, static_cast<int>(ports_),
                                                kMinLogLines * lineHeight_, viewportFrame());
    place(outerPanel, g.outerPanel);
    place(mainPanel, g.mainPanel);
    place(rowsWindow_, g.rows);
    place(summary_, g.summary);
    place(logEdit, g.log);
    place(startButton, g.buttonStart);
    place(cancelButton, g.buttonCancel);
    place(exitButton, g.buttonExit);
    rowHeight_ = g.rowHeight;
    rowsHeight_ = g.rowsHeight;
    layOutRows();
}

void GangWindow::layOutRows() {
    RECT view{};
    GetClientRect(rowsWindow_, &view);
    // The range is inclusive and the page is the visible height. Rows 480 pixels tall in a view of
    // 200 give 0..479 with page 200, so the last position is 280, the same limit the clamp below
    // uses. When the rows fit, the limit is 0 and the bar disappears.
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, rowsHeight_ - 1),
                  static_cast<UINT>(view.bottom), 0, 0};
    scroll_ = std::clamp(scroll_, 0, std::max(0, rowsHeight_ - static_cast<int>(view.bottom)));
    si.nPos = scroll_;
    SetScrollInfo(rowsWindow_, SB_VERT, &si, TRUE);
    GetClientRect(rowsWindow_, &view);  // the bar may have come or gone
    // This second layout supplies just the three rectangles of a row, using the width left beside
    // the scroll bar.
    const ui::GangLayout r = ui::layoutGangForm(view.right + 38, 1000, lineHeight_, labelWidth_,
                                                static_cast<int>(ports_), kMinLogLines * lineHeight_);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // With rows 40 pixels high and scroll_ at 100, row 3 starts at 20 and row 1 at -60, above
        // the visible part. The lambda shifts a copy, so the shared rectangles stay unchanged for
        // the next row.
        const int top = static_cast<int>(i) * rowHeight_ - scroll_;
        auto at = [top](ui::Rect x) {
            x.top += top;
            return x;
        };
        place(rows_[i].label, at(r.rowLabel));
        place(rows_[i].bar, at(r.rowBar));
        place(rows_[i].line, at(r.rowLine));
    }
}

// Accepts any position, negative or past the end, because layOutRows() clamps it.
void GangWindow::scrollRows(int to) {
    scroll_ = to;
    layOutRows();
    InvalidateRect(rowsWindow_, nullptr, TRUE);
}

// The highlight is chosen at paint time from gang_->selected(), so the labels are repainted to
// clear the old one and show the new one.
void GangWindow::select(std::size_t row) {
    gang_->select(row);
    for (const Row& r : rows_) InvalidateRect(r.label, nullptr, TRUE);
}

void GangWindow::setTitle(const std::string& title) { SetWindowTextA(hwnd_, title.c_str()); }

void GangWindow::enableButton(ui::FormButton button, bool enabled) {
    input_.enable(button == ui::FormButton::Start ? startButton : cancelButton, enabled);
}

void GangWindow::setRow(std::size_t index, const ui::GangRow& row, unsigned parts) {
    Row& r = rows_.at(index);
    if (parts & ui::kRowLabel) {
        SetWindowTextA(r.label, row.label.c_str());
        if (r.tip && row.device != r.device) {
            r.device = row.device;
            setTooltipText(r.tip, rowsWindow_, r.label, row.device);
        }
    }
    if (parts & ui::kRowProgress) SendMessageA(r.bar, PBM_SETPOS, static_cast<WPARAM>(row.progress), 0);
    if (parts & ui::kRowLine) {
        SetWindowTextA(r.line, row.line.c_str());
        r.failed = row.tone == ui::GangRow::Tone::Failed;
        InvalidateRect(r.line, nullptr, TRUE);
    }
}

void GangWindow::setLog(const std::string& text) {
    SetWindowTextA(logEdit, text.c_str());
    const auto end = static_cast<WPARAM>(text.size());
    SendMessageA(logEdit, EM_SETSEL, end, static_cast<LPARAM>(end));
    SendMessageA(logEdit, EM_SCROLLCARET, 0, 0);
}

void GangWindow::setSummary(const std::string& text) { SetWindowTextA(summary_, text.c_str()); }

void GangWindow::requestPresent() { PostMessageA(hwnd_, kPresentMessage, 0, 0); }

void GangWindow::quit() {
    if (setup_.quit)
        setup_.quit();
    else
        PostQuitMessage(0);
}

bool GangWindow::savePicture(const ui::Shot& shot) { return saveWindowShot(hwnd_, shot.file); }

LRESULT CALLBACK GangWindow::windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* w = reinterpret_cast<GangWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    return w ? w->handleMessage(msg, wp, lp) : DefWindowProcA(hwnd, msg, wp, lp);
}

LRESULT CALLBACK GangWindow::rowsProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* w = reinterpret_cast<GangWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    return w ? w->handleRowsMessage(msg, wp, lp) : DefWindowProcA(hwnd, msg, wp, lp);
}

LRESULT GangWindow::handleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    if (LRESULT handled = 0; input_.handleMessage(msg, wp, lp, handled)) return handled;
    switch (msg) {
        case kPresentMessage:
            if (gang_) gang_->present();
            return 0;
        case WM_SIZE: applyLayout(LOWORD(lp), HIWORD(lp)); return 0;
        case WM_CLOSE:
            if (gang_) gang_->requestQuit();
            return 0;
        case WM_QUERYENDSESSION: return TRUE;
        case WM_ENDSESSION:
            if (wp && gang_) endSession();
            return 0;
        default: break;
    }
    return DefWindowProcA(hwnd_, msg, wp, lp);
}

void GangWindow::endSession() {
    // Once WM_ENDSESSION returns the process may end at any moment, so the
    // ports are let go first: the heartbeat thread cancels them in the beat
    // the request wakes, and the present after it ends the window.
    ui::noteStopRequest(platform::kStopTerminate);
    if (input_.serveUntil([this] { return gang_->closing(); }, kSessionEndWaitMs) == LoopEnd::Quit)
        PostQuitMessage(0);  // the program's own loop ends on it
}

LRESULT GangWindow::handleRowsMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_COMMAND:
            // A click on a row's number or line selects the row.
            if (HIWORD(wp) == STN_CLICKED) {
                const int id = LOWORD(wp) - kFirstRowId;
                if (id >= 0 && static_cast<std::size_t>(id / 3) < rows_.size())
                    select(static_cast<std::size_t>(id / 3));
                return 0;
            }
            break;
        case WM_CTLCOLORSTATIC: {
            HDC dc = reinterpret_cast<HDC>(wp);
            const HWND c = reinterpret_cast<HWND>(lp);
            for (std::size_t i = 0; i < rows_.size(); ++i) {
                const bool selectedLabel = c == rows_[i].label && gang_ && i == gang_->selected();
                if (selectedLabel) {
                    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
                    SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
                    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_HIGHLIGHT));
                }
                if (c == rows_[i].label || c == rows_[i].line) {
                    SetTextColor(dc,
                                 c == rows_[i].line && rows_[i].failed ? kErrorColour : GetSysColor(COLOR_WINDOWTEXT));
                    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
                    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
                }
            }
            break;
        }
        case WM_VSCROLL: {
            SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
            GetScrollInfo(rowsWindow_, SB_VERT, &si);
            int to = si.nPos;
            switch (LOWORD(wp)) {
                case SB_LINEUP: to -= rowHeight_; break;
                case SB_LINEDOWN: to += rowHeight_; break;
                case SB_PAGEUP: to -= static_cast<int>(si.nPage); break;
                case SB_PAGEDOWN: to += static_cast<int>(si.nPage); break;
                case SB_THUMBTRACK:
                case SB_THUMBPOSITION: to = si.nTrackPos; break;
                default: break;
            }
            scrollRows(to);
            return 0;
        }
        case WM_MOUSEWHEEL:
            scrollRows(scroll_ - GET_WHEEL_DELTA_WPARAM(wp) / WHEEL_DELTA * rowHeight_);
            return 0;
        default: break;
    }
    return DefWindowProcA(rowsWindow_, msg, wp, lp);
}

}  // namespace app::win32
