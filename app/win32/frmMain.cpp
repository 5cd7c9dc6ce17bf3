#include "app/win32/frmMain.h"

#include <commctrl.h>

#include <initializer_list>

#include "app/win32/editLogView.h"
#include "app/win32/resources.h"
#include "app/win32/thrProg.h"
#include "app/win32/windowShot.h"
#include "app/win32/winControls.h"
#include "platform/timer.h"
#include "seq/clsMainSeq.h"
#include "seq/states.h"
#include "text/clsGTex.h"
#include "ui/menuList.h"

using app::win32::Bevel;
using app::win32::place;
using app::win32::scaled;

namespace {

constexpr char kFormClass[] = "TForm1";
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr int kBevelWidth = 3;

// ERROR_SUCCESS once the class is registered, else why it is not.
DWORD registerFormClass() {
    static const DWORD registered = []() -> DWORD {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcA;  // replaced per window once it knows its form
        wc.hInstance = app::win32::instance();
        wc.hIcon = static_cast<HICON>(LoadImageA(wc.hInstance, MAKEINTRESOURCEA(KT_IDI_APP), IMAGE_ICON, 0, 0,
                                                 LR_DEFAULTSIZE | LR_SHARED));
        wc.hIconSm = static_cast<HICON>(LoadImageA(wc.hInstance, MAKEINTRESOURCEA(KT_IDI_APP), IMAGE_ICON,
                                                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                                   LR_SHARED));
        wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = kFormClass;
        return RegisterClassExA(&wc) != 0 ? ERROR_SUCCESS : GetLastError();
    }();
    return registered;
}

HWND makeControl(const char* cls, DWORD style, DWORD exStyle, HWND parent, int id) {
    return CreateWindowExA(exStyle, cls, "", WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), app::win32::instance(), nullptr);
}

}  // namespace

std::unique_ptr<TForm1> TForm1::create(clsEnviron& env, clsGTex& text, const ui::FormNumbers& numbers, Setup setup,
                                       std::string& error) {
    std::unique_ptr<TForm1> form(new TForm1(env, text, numbers, std::move(setup)));
    if (const DWORD failed = form->createWindow(); failed != ERROR_SUCCESS) {
        error = "The window cannot be created (system error " + std::to_string(failed) + ").";
        return nullptr;
    }
    return form;
}

TForm1::TForm1(clsEnviron& env, clsGTex& text, const ui::FormNumbers& numbers, Setup setup)
    : env_(env), text_(text), setup_(std::move(setup)), numbers_(numbers) {}

DWORD TForm1::createWindow() {
    // 1. Window and controls.
    if (const DWORD failed = registerFormClass(); failed != ERROR_SUCCESS) return failed;
    hwnd_ = CreateWindowExA(WS_EX_CONTROLPARENT, kFormClass, "", kFormStyle, 0, 0, 0, 0, nullptr, nullptr,
                            app::win32::instance(), nullptr);
    if (!hwnd_) return GetLastError();
    SetWindowLongPtrA(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrA(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TForm1::windowProc));
    dpi_ = app::win32::windowDpi(hwnd_);
    createControls();

    // 2. Size: outer size, frame and menu bar included.
    const int width = scaled(numbers_.width, dpi_);
    const int height = scaled(numbers_.height, dpi_);
    // 3. Position on the whole primary screen.
    const ui::Point p =
        ui::formPosition(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), width, height);
    SetWindowPos(hwnd_, nullptr, p.x, p.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);

    // 4. Title (the task bar shows the window's caption).
    SetWindowTextA(hwnd_, text_.getText("Sys_AppTitle", 0).c_str());

    // 5. Menu. Attaching it shrinks the client area; WM_SIZE lays out again.
    FMainMenu = CreateMenu();
    BuildMenu();
    SetMenu(hwnd_, FMainMenu);

    // 6. Layout, from the client area below the menu bar.
    RECT client;
    GetClientRect(hwnd_, &client);
    applyLayout(client.right, client.bottom);
    SetWindowTextA(Button_Start, text_.getText("App_ButtonCaption", 0).c_str());
    SetWindowTextA(Button_Cancel, text_.getText("App_ButtonCaption", 1).c_str());
    SetWindowTextA(Button_Exit, text_.getText("App_ButtonCaption", 2).c_str());

    // 7. Start-up text and 8. engine: the controller's writer writes the one
    // and makes the other.
    log_ = std::make_unique<app::win32::EditLogView>(Memo1);
    ui::FormView& view = *this;
    form_ = std::make_unique<ui::Form>(view, *log_, env_, text_, setup_);

    // 9. Fonts.
    applyFonts();

    // 10. Tick thread.
    if (setup_.startTickThread) FTickThread = std::make_unique<thrProg>(hwnd_, kTickMessage);
    return ERROR_SUCCESS;
}

TForm1::~TForm1() {
    if (form_) {
        // A tick that is still posted finds the window closing and does nothing.
        form_->setAfterTick({});
        form_->stopTicks();
    }
    if (FTickThread) {
        FTickThread->stopAndWait();
        FTickThread.reset();
    }
    form_.reset();  // closes the port
    log_.reset();
    for (auto& d : dialogs_) {
        SetWindowLongPtrA(d->dialog, GWLP_USERDATA, 0);
        DestroyWindow(d->dialog);
    }
    dialogs_.clear();
    if (hwnd_) {
        SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);  // the controls and the menu with it
    }
    if (font_) DeleteObject(font_);
    if (dialogFont_) DeleteObject(dialogFont_);
}

void TForm1::createControls() {
    Panel1 = app::win32::createPanel(hwnd_, Bevel::Raised, kBevelWidth);
    Panel_Main = app::win32::createPanel(hwnd_, Bevel::Lowered, kBevelWidth);
    // Panel_Main covers the middle of Panel1.
    SetWindowPos(Panel_Main, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    // Created in tab order: the three buttons, then the bar; the log is no tab stop.
    Button_Start = makeControl("BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, Panel_Main, IDOK);
    Button_Cancel = makeControl("BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 0, Panel_Main, IDCANCEL);
    Button_Exit = makeControl("BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 0, Panel_Main, kExitButtonId);
    ProgressBar1 = makeControl(PROGRESS_CLASSA, 0, 0, Panel_Main, 0);
    SendMessageA(ProgressBar1, PBM_SETRANGE32, 0, seq::kProgressFull);
    SendMessageA(ProgressBar1, PBM_SETPOS, 0, 0);
    Memo1 = makeControl("EDIT", ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL, WS_EX_CLIENTEDGE,
                        Panel_Main, 0);
}

void TForm1::applyLayout(int width, int height) {
    if (!Panel1) return;
    // The text's numbers are 96-dpi pixels: lay out there, then scale.
    const auto unscale = [this](int v) { return dpi_ == app::win32::kBaseDpi ? v : MulDiv(v, app::win32::kBaseDpi, dpi_); };
    const ui::FormLayout f = ui::layoutForm(unscale(width), unscale(height));
    place(Panel1, scaled(f.panel1, dpi_));
    place(Panel_Main, scaled(f.panelMain, dpi_));
    place(ProgressBar1, scaled(f.progressBar, dpi_));
    place(Button_Start, scaled(f.buttonStart, dpi_));
    place(Button_Cancel, scaled(f.buttonCancel, dpi_));
    place(Button_Exit, scaled(f.buttonExit, dpi_));
    place(Memo1, scaled(f.memo, dpi_));
}

void TForm1::applyFonts() {
    for (HWND w : {hwnd_, Memo1, Button_Start, Button_Cancel, Button_Exit})
        SetControlFont(w, numbers_.charSet, numbers_.faceName, numbers_.fontSize);
}

void TForm1::SetControlFont(HWND control, std::int32_t charSet, const std::string& faceName, std::int32_t size) {
    // One font serves every control: they all take the same three settings.
    if (!font_) {
        LOGFONTA lf{};
        lf.lfHeight = -MulDiv(size, dpi_, 72);  // points at the window's density
        lf.lfWeight = FW_NORMAL;
        lf.lfCharSet = static_cast<BYTE>(charSet);
        lf.lfQuality = DEFAULT_QUALITY;
        lstrcpynA(lf.lfFaceName, faceName.c_str(), LF_FACESIZE);
        font_ = CreateFontIndirectA(&lf);
    }
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
}

void TForm1::onDpiChanged(int dpi, const RECT& suggested) {
    dpi_ = dpi;
    HFONT old = font_;
    font_ = nullptr;
    applyFonts();
    if (old) DeleteObject(old);
    SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm1::BuildMenu() {
    const auto entries = ui::parseMenuList([this](int n) { return text_.getText("App_MenuList", n); }, kMenuItemCount);
    // The File entry and everything under it stay outside the menu.
    std::vector<bool> hidden(entries.size(), false), hasItems(entries.size(), false);
    for (std::size_t n = 0; n < entries.size(); ++n) {
        const int parent = entries[n].parent;
        hidden[n] = n == 0 || (parent >= 0 && hidden[static_cast<std::size_t>(parent)]);
        if (!hidden[n] && parent >= 0) hasItems[static_cast<std::size_t>(parent)] = true;
    }
    std::vector<HMENU> sub(entries.size(), nullptr);
    for (std::size_t n = 0; n < entries.size(); ++n) {
        if (hidden[n]) continue;
        const ui::MenuEntry& e = entries[n];
        HMENU into = e.parent < 0 ? FMainMenu : sub[static_cast<std::size_t>(e.parent)];
        if (hasItems[n]) {
            sub[n] = CreatePopupMenu();
            AppendMenuA(into, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub[n]), e.caption.c_str());
        } else {
            AppendMenuA(into, MF_STRING, static_cast<UINT_PTR>(menuCommand(static_cast<int>(n))), e.caption.c_str());
        }
    }
}

void TForm1::setItemTip(int item, const std::string& tip, bool) {
    // A Windows menu draws its captions in one font: an absent device is
    // said by its tip alone.
    itemTips_.at(static_cast<std::size_t>(item)) = tip;
    // A cable plugged in or pulled while the entry is highlighted.
    if (item == shownMenuItem_ && menuTip_ && tip != shownMenuTip_) {
        shownMenuTip_ = tip;
        app::win32::setTooltipText(menuTip_, hwnd_, nullptr, shownMenuTip_);
    }
}

void TForm1::onMenuSelect(HMENU menu, UINT item, UINT flags) {
    // Menus have no tooltips of their own: a tracking tooltip beside the
    // highlighted entry says which device it is, asked anew each time, as
    // cables come and go while the window is open.
    const int index = static_cast<int>(item) - kMenuCommandBase;
    const bool com = menu && !(flags & (MF_POPUP | MF_SEPARATOR)) && flags != 0xFFFF && ui::isPortItem(index);
    if (!menuTip_ && com) menuTip_ = app::win32::createTooltip(hwnd_, nullptr);
    if (!menuTip_) return;
    shownMenuItem_ = -1;
    if (!com) {
        app::win32::trackTooltip(menuTip_, hwnd_, false);
        shownMenuTip_.clear();
        return;
    }
    form_->refreshPortTips();
    shownMenuTip_ = itemTips_[static_cast<std::size_t>(index)];
    shownMenuItem_ = index;
    app::win32::setTooltipText(menuTip_, hwnd_, nullptr, shownMenuTip_);
    RECT r{};
    for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i)
        if (GetMenuItemID(menu, i) == item) GetMenuItemRect(hwnd_, menu, static_cast<UINT>(i), &r);
    app::win32::trackTooltip(menuTip_, hwnd_, true, r.right + 4, r.top);
}

void TForm1::onTickMessage() {
    Timer1Timer();
    // The link's pump and any other timer of the platform loop, between
    // ticks; so the next tick comes no later than the next of them is due.
    platform::RunLoop& timers = platform::mainLoop();
    timers.runDue();
    if (FTickThread) FTickThread->tickDone(form_->tickNeed(), timers.nextDueIn());
}

void TForm1::wakeTicks() {
    if (FTickThread) FTickThread->wake();
}

void TForm1::Timer1Timer() { form_->tick(); }

void TForm1::setBar(std::int32_t progress) { SendMessageA(ProgressBar1, PBM_SETPOS, progress, 0); }

void TForm1::setTitle(const std::string& title) { SetWindowTextA(hwnd_, title.c_str()); }

void TForm1::enableButton(ui::FormButton button, bool enabled) {
    // A button keeps the focus while it is disabled, and has it again once
    // it is enabled (Enter and Esc work wherever the focus is).
    EnableWindow(button == ui::FormButton::Start ? Button_Start : Button_Cancel, enabled);
}

void TForm1::checkItem(int item, bool checked) {
    CheckMenuItem(FMainMenu, static_cast<UINT>(menuCommand(item)), MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

void TForm1::Button1Click(int index) { form_->portItemChosen(index); }

void TForm1::Button_StartClick() { form_->startClicked(); }
void TForm1::Button_CancelClick() { form_->cancelClicked(); }
void TForm1::Button_ExitClick() { form_->exitClicked(); }

void TForm1::requestQuit() { form_->requestQuit(); }

void TForm1::quit() {
    if (FTickThread) FTickThread->requestStop();
    if (setup_.quit)
        setup_.quit();
    else
        PostQuitMessage(0);  // ends every modal loop on its way, a tick's box included
}

bool TForm1::savePicture(const ui::Shot& shot) {
    if (!shot.portDialog) return app::win32::saveWindowShot(hwnd_, shot.file);
    // Opened as "More..." would, shown without its modal loop, and closed again.
    HWND dialog = BuildPortDialog();
    if (!dialog) return false;
    ShowWindow(dialog, SW_SHOWNA);
    const bool saved = app::win32::saveWindowShot(dialog, shot.file);
    PortDialogCancelClick();
    return saved;
}

bool TForm1::preTranslateMessage(MSG& msg) {
    // Enter is OK's whatever has the focus, and Esc is Cancel's: no other
    // button takes Enter, so an operator pressing Enter for the next radio
    // never ends the program. Space still presses the focused button.
    if (msg.message == WM_KEYDOWN && (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE) &&
        (msg.hwnd == hwnd_ || IsChild(hwnd_, msg.hwnd))) {
        if (msg.wParam == VK_RETURN)
            form_->enterPressed();
        else
            form_->escapePressed();
        return true;
    }
    return IsDialogMessageA(hwnd_, &msg) != FALSE;
}

LRESULT CALLBACK TForm1::windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    return form ? form->handleMessage(msg, wp, lp) : DefWindowProcA(hwnd, msg, wp, lp);
}

LRESULT TForm1::handleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case kTickMessage: onTickMessage(); return 0;
        case WM_COMMAND: {
            const int id = LOWORD(wp);
            if (lp == 0 && HIWORD(wp) == 0 && id >= kMenuCommandBase && id < kMenuCommandBase + kMenuItemCount) {
                Button1Click(id - kMenuCommandBase);
                return 0;
            }
            if (HIWORD(wp) != BN_CLICKED) break;
            // A disabled button does nothing, even when its click is sent.
            if (id == IDOK && IsWindowEnabled(Button_Start)) Button_StartClick();
            if (id == IDCANCEL && IsWindowEnabled(Button_Cancel)) Button_CancelClick();
            if (id == kExitButtonId) Button_ExitClick();
            return 0;
        }
        case DM_GETDEFID: return MAKELRESULT(IDOK, DC_HASDEFID);
        case WM_CTLCOLORSTATIC:
            // The log is read-only but reads as a text, not as a label.
            if (reinterpret_cast<HWND>(lp) == Memo1) {
                HDC dc = reinterpret_cast<HDC>(wp);
                SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
                SetBkColor(dc, GetSysColor(COLOR_WINDOW));
                return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
            }
            break;
        case WM_SIZE: applyLayout(LOWORD(lp), HIWORD(lp)); return 0;
        case WM_ACTIVATE:
            // Give the focus back to the control that had it.
            if (LOWORD(wp) == WA_INACTIVE) {
                HWND f = GetFocus();
                focusBeforeDeactivation_ = f && IsChild(hwnd_, f) ? f : nullptr;
            } else {
                HWND f = focusBeforeDeactivation_ && IsWindowEnabled(focusBeforeDeactivation_) ? focusBeforeDeactivation_
                                                                                                : Button_Start;
                SetFocus(IsWindowEnabled(f) ? f : hwnd_);
            }
            return 0;
        case 0x02E0: {  // WM_DPICHANGED
            const auto* r = reinterpret_cast<const RECT*>(lp);
            onDpiChanged(HIWORD(wp), *r);
            return 0;
        }
        case WM_MENUSELECT: onMenuSelect(reinterpret_cast<HMENU>(lp), LOWORD(wp), HIWORD(wp)); break;
        case WM_EXITMENULOOP: onMenuSelect(nullptr, 0, 0xFFFF); break;
        case WM_CLOSE: requestQuit(); return 0;
        default: break;
    }
    return DefWindowProcA(hwnd_, msg, wp, lp);
}
