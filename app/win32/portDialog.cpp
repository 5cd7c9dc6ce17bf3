// The COM port dialog, built in code each time "More..." is chosen: every
// size and position comes from text measured in the dialog's own font
// (ui/geometry), and the typed number is checked against the environment's
// port range before it is stored. The dialog runs its own modal loop, which
// serves the tick hand-over like any other posted message.
#include <algorithm>
#include <string>

#include "app/win32/mainWindow.h"
#include "app/win32/windowInput.h"
#include "app/win32/winControls.h"
#include "platform/messageBox.h"
#include "text/textStore.h"

namespace {

constexpr char kDialogClass[] = "KT6143R.PortDialog";
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kDialogExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
constexpr int kFieldMaxChars = 4;

// The field's height sample: "255WW" and two double-byte characters of the
// Japanese code page (90 DD 92 E8 in Shift-JIS), the height of one line.
constexpr wchar_t kFieldHeightSample[] = L"255WW\u8A2D\u5B9A";

bool registerDialogClass(WNDPROC proc) {
    static const bool registered = [proc] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = proc;
        wc.hInstance = app::win32::instance();
        wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = kDialogClass;
        return RegisterClassExA(&wc) != 0;
    }();
    return registered;
}

HWND makeControl(const char* cls, const char* text, DWORD style, DWORD exStyle, HWND parent, int id) {
    return CreateWindowExA(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), app::win32::instance(), nullptr);
}

// Digits only: no input method editor. The call lives in imm32, which the
// program does not otherwise need, so it is looked up rather than linked.
void disableInputMethod(HWND edit) {
    using AssociateFn = BOOL(WINAPI*)(HWND, void*, DWORD);
    static const AssociateFn associate = [] {
        HMODULE imm = LoadLibraryA("imm32.dll");
        return imm ? reinterpret_cast<AssociateFn>(
                         reinterpret_cast<void*>(GetProcAddress(imm, "ImmAssociateContextEx")))
                   : nullptr;
    }();
    if (associate) associate(edit, nullptr, 0);  // no input context for this window
}

// Marks a dialog busy for as long as a scope that uses it runs.
class BusyDialog {
public:
    BusyDialog(std::vector<HWND>& busy, HWND dialog) : busy_(busy) { busy_.push_back(dialog); }
    ~BusyDialog() { busy_.pop_back(); }
    BusyDialog(const BusyDialog&) = delete;
    BusyDialog& operator=(const BusyDialog&) = delete;

private:
    std::vector<HWND>& busy_;
};

}  // namespace

namespace app::win32 {

HFONT MainWindow::dialogFont() {
    // The system's font for new windows (its message font), at this window's density.
    if (dialogFont_ && dialogFontDpi_ == dpi_) return dialogFont_;
    if (dialogFont_) DeleteObject(dialogFont_);
    NONCLIENTMETRICSA m{};
    m.cbSize = sizeof m;
    LOGFONTA lf{};
    if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0)) {
        lf = m.lfMessageFont;
        HDC screen = GetDC(nullptr);
        const int systemDpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : kBaseDpi;
        if (screen) ReleaseDC(nullptr, screen);
        if (systemDpi > 0 && systemDpi != dpi_) lf.lfHeight = MulDiv(lf.lfHeight, dpi_, systemDpi);
        dialogFont_ = CreateFontIndirectA(&lf);
    } else {
        dialogFont_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }
    dialogFontDpi_ = dpi_;
    return dialogFont_;
}

MainWindow::PortDialogState* MainWindow::dialogState(HWND dialog) {
    for (auto& d : dialogs_)
        if (d->dialog == dialog) return d.get();
    return nullptr;
}

void MainWindow::destroyIdleDialogs() {
    // Only the last dialog is kept. An earlier one that is still in use
    // (closed, but its range box or loop not yet unwound) stays hidden and
    // goes with a later build or with the window.
    for (auto it = dialogs_.begin(); it != dialogs_.end();) {
        if (std::find(busyDialogs_.begin(), busyDialogs_.end(), (*it)->dialog) != busyDialogs_.end()) {
            ++it;
            continue;
        }
        SetWindowLongPtrA((*it)->dialog, GWLP_USERDATA, 0);
        DestroyWindow((*it)->dialog);
        it = dialogs_.erase(it);
    }
}

HWND MainWindow::buildPortDialog() {
    destroyIdleDialogs();
    portDialog_ = nullptr;
    portEdit_ = nullptr;
    portDevice_ = nullptr;
    if (!registerDialogClass(&MainWindow::dialogProc)) return nullptr;

    const std::string caption = text_.getText("GI_AppInd_Opt_ComSel_Caption", 0);
    HWND dlg = CreateWindowExA(kDialogExStyle, kDialogClass, caption.c_str(), kDialogStyle, 0, 0, 0, 0, hwnd_, nullptr,
                               instance(), nullptr);
    if (!dlg) return nullptr;
    auto state = std::make_unique<PortDialogState>();
    state->dialog = dlg;
    SetWindowLongPtrA(dlg, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

    const std::string notice = text_.getText("GI_AppInd_Opt_ComSel_Notice", 0);
    const std::string okCaption = text_.getText("GI_AppInd_Opt_ComSel_Buttons", 0);
    const std::string cancelCaption = text_.getText("GI_AppInd_Opt_ComSel_Buttons", 1);

    // Sizes come from text measured in the dialog's own font.
    HFONT font = dialogFont();
    HDC dc = GetDC(dlg);
    HGDIOBJ before = SelectObject(dc, font);
    auto extent = [dc](const std::string& s) {
        SIZE z{};
        GetTextExtentPoint32A(dc, s.c_str(), static_cast<int>(s.size()), &z);
        return z;
    };
    auto TW = [&](const std::string& s) { return static_cast<int>(extent(s).cx); };
    auto TH = [&](const std::string& s) { return static_cast<int>(extent(s).cy); };
    ui::DialogMetrics m;
    m.hW = TH("W");
    m.wWW = TW("WW");
    m.wField = TW("255WWWW");
    SIZE sample{};
    GetTextExtentPoint32W(dc, kFieldHeightSample, static_cast<int>(wcslen(kFieldHeightSample)), &sample);
    m.hFieldSample = static_cast<int>(sample.cy);
    m.hFieldBorder = ui::autoSizeEditBorder(GetSystemMetrics(SM_CYBORDER));  // the client edge takes 4 px of it
    m.wNotice = TW(notice);
    m.hNotice = TH(notice);
    m.wButton = TW(text_.getText("GI_AppInd_Opt_ComSel_SizeOfButtons", 0));
    m.hOkCaption = TH(okCaption);
    m.hDeviceLine = TH("W");
    SelectObject(dc, before);
    ReleaseDC(dlg, dc);
    const ui::DialogLayout d = ui::layoutPortDialog(m);

    HWND label = makeControl("STATIC", notice.c_str(), SS_LEFT | SS_NOPREFIX, 0, dlg, 0);  // an "&" shows as itself
    const std::string port = form_->portDialogText();
    HWND edit = makeControl("EDIT", port.c_str(), ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, dlg, 0);
    SendMessageA(edit, EM_LIMITTEXT, kFieldMaxChars, 0);
    disableInputMethod(edit);
    // A long device name is cut in its middle to the line's width; the
    // tooltip keeps all of it.
    HWND device = makeControl("STATIC", "", SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS | SS_NOTIFY, 0, dlg, 0);
    HWND ok = makeControl("BUTTON", okCaption.c_str(), BS_DEFPUSHBUTTON | WS_TABSTOP, 0, dlg, IDOK);
    HWND cancel = makeControl("BUTTON", cancelCaption.c_str(), BS_PUSHBUTTON | WS_TABSTOP, 0, dlg, IDCANCEL);
    for (HWND c : {label, edit, device, ok, cancel}) SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    place(label, d.notice);
    place(edit, d.field);
    place(device, d.deviceLine);
    HWND tip = createTooltip(dlg, device);
    place(cancel, d.cancel);
    place(ok, d.ok);

    RECT outer{0, 0, d.clientWidth, d.clientHeight};
    AdjustWindowRectEx(&outer, kDialogStyle, FALSE, kDialogExStyle);
    SetWindowPos(dlg, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    placeDialog(dlg, hwnd_);

    state->edit = edit;
    state->device = device;
    state->tooltip = tip;
    dialogs_.push_back(std::move(state));
    portDialog_ = dlg;
    portEdit_ = edit;
    portDevice_ = device;
    updatePortDeviceLine();
    return dlg;
}

void MainWindow::updatePortDeviceLine() {
    PortDialogState* d = dialogState(portDialog_);
    if (!d || !portEdit_ || !portDevice_) return;
    const std::string line = form_->portDialogLine(windowText(portEdit_));
    SetWindowTextA(portDevice_, line.c_str());
    setTooltipText(d->tooltip, d->dialog, portDevice_, line);
}

void MainWindow::showPortDialog() {
    HWND dlg = buildPortDialog();
    PortDialogState* d = dialogState(dlg);
    if (!d) return;
    const BusyDialog busy(busyDialogs_, dlg);
    d->modal = true;
    EnableWindow(hwnd_, FALSE);
    ShowWindow(dlg, SW_SHOW);
    SetFocus(d->edit);
    SendMessageA(d->edit, EM_SETSEL, 0, -1);
    runModalLoop([dlg](MSG& msg) { return IsDialogMessageA(dlg, &msg) != FALSE; }, [d] { return d->closed; });
    d->modal = false;
    // The owner first, so that it, not another program, is activated next.
    EnableWindow(hwnd_, TRUE);
    ShowWindow(dlg, SW_HIDE);
}

void MainWindow::placeDialog(HWND dialog, HWND mainWindow) {
    const ui::Rect r = ui::centreOver(windowRect(dialog), windowRect(mainWindow));
    SetWindowPos(dialog, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    fitDialogToWorkArea(dialog);
}

void MainWindow::fitDialogToWorkArea(HWND dialog) {
    RECT area{};
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0)) return;
    const ui::Rect r = ui::fitToWorkArea(windowRect(dialog),
                                         {area.left, area.top, area.right - area.left, area.bottom - area.top});
    SetWindowPos(dialog, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::closeDialog(PortDialogState& d) {
    d.closed = true;
    if (!d.modal) ShowWindow(d.dialog, SW_HIDE);  // a running loop hides it as it ends
}

void MainWindow::onPortDialogOk() {
    if (!portDialog_ || !portEdit_) return;
    // The box's loop serves other messages; a newer dialog may be built
    // meanwhile, so keep to this one.
    HWND dialog = portDialog_;
    HWND edit = portEdit_;
    if (!form_->portDialogOk(windowText(edit))) {
        if (IsWindow(edit)) SetFocus(edit);
        return;
    }
    if (PortDialogState* d = dialogState(dialog)) closeDialog(*d);
}

void MainWindow::showBox(const platform::MessageBoxRequest& box) {
    // An engine error's box or the port dialog's range box. Its loop serves
    // other messages meanwhile: an open port dialog must outlive it.
    const BusyDialog busy(busyDialogs_, portDialog_);
    platform::showMessageBox(box);
}

void MainWindow::onPortDialogCancel() {
    if (PortDialogState* d = dialogState(portDialog_)) closeDialog(*d);
}

LRESULT CALLBACK MainWindow::dialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* form = reinterpret_cast<MainWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    PortDialogState* d = form ? form->dialogState(hwnd) : nullptr;
    return d ? form->handleDialogMessage(*d, msg, wp, lp) : DefWindowProcA(hwnd, msg, wp, lp);
}

LRESULT MainWindow::handleDialogMessage(PortDialogState& d, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_COMMAND:
            // The device line follows every key in the field.
            if (HIWORD(wp) == EN_CHANGE && reinterpret_cast<HWND>(lp) == d.edit) {
                if (d.dialog == portDialog_) updatePortDeviceLine();
                return 0;
            }
            if (HIWORD(wp) != BN_CLICKED) break;
            // Enter and Esc come as OK and Cancel.
            if (LOWORD(wp) == IDOK) onPortDialogOk();
            if (LOWORD(wp) == IDCANCEL) {
                if (d.dialog == portDialog_)
                    onPortDialogCancel();
                else
                    closeDialog(d);
            }
            return 0;
        case DM_GETDEFID: return MAKELRESULT(IDOK, DC_HASDEFID);
        case WM_CLOSE: closeDialog(d); return 0;  // the close box: as Cancel
        default: break;
    }
    return DefWindowProcA(d.dialog, msg, wp, lp);
}

}  // namespace app::win32
