#include "app/win32/mainWindow.h"

#include <commctrl.h>

#include <initializer_list>

#include "app/win32/editLogView.h"
#include "app/win32/resources.h"
#include "app/win32/tickThread.h"
#include "app/win32/windowShot.h"
#include "app/win32/winControls.h"
#include "platform/console.h"
#include "platform/timer.h"
#include "platform/win/messageBox_win.h"
#include "seq/engine.h"
#include "seq/states.h"
#include "text/textStore.h"
#include "ui/menuList.h"
#include "ui/tickLoop.h"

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

namespace app::win32 {

std::unique_ptr<MainWindow> MainWindow::create(shell::Environment& env, text::TextStore& text,
                                               const ui::FormNumbers& numbers, Setup setup, std::string& error) {
    std::unique_ptr<MainWindow> form(new MainWindow(env, text, numbers, std::move(setup)));
    if (const DWORD failed = form->createWindow(); failed != ERROR_SUCCESS) {
        error = "The window cannot be created (system error " + std::to_string(failed) + ").";
        return nullptr;
    }
    return form;
}

MainWindow::MainWindow(shell::Environment& env, text::TextStore& text, const ui::FormNumbers& numbers, Setup setup)
    : env_(env), text_(text), setup_(std::move(setup)), numbers_(numbers) {}

DWORD MainWindow::createWindow() {
    // 1. Window and controls.
    if (const DWORD failed = registerFormClass(); failed != ERROR_SUCCESS) return failed;
    hwnd_ = CreateWindowExA(WS_EX_CONTROLPARENT, kFormClass, "", kFormStyle, 0, 0, 0, 0, nullptr, nullptr,
                            instance(), nullptr);
    if (!hwnd_) return GetLastError();
    SetWindowLongPtrA(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrA(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MainWindow::windowProc));
    dpi_ = windowDpi(hwnd_);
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
    menuBar_ = CreateMenu();
    buildMenu();
    SetMenu(hwnd_, menuBar_);

    // 6. Layout, from the client area below the menu bar.
    RECT client;
    GetClientRect(hwnd_, &client);
    applyLayout(client.right, client.bottom);
    SetWindowTextA(startButton, text_.getText("App_ButtonCaption", 0).c_str());
    SetWindowTextA(cancelButton, text_.getText("App_ButtonCaption", 1).c_str());
    SetWindowTextA(exitButton, text_.getText("App_ButtonCaption", 2).c_str());

    // 7. Start-up text and 8. engine: the controller's writer writes the one
    // and makes the other.
    log_ = std::make_unique<EditLogView>(logEdit);
    ui::FormView& view = *this;
    form_ = std::make_unique<ui::Form>(view, *log_, env_, text_, setup_);
    ui::Form& form = *form_;
    input_.attach(hwnd_, startButton, cancelButton, exitButton, logEdit,
                  {[&form] { form.enterPressed(); }, [&form] { form.escapePressed(); },
                   [this] { onStartClick(); }, [this] { onCancelClick(); }, [this] { onExitClick(); }});

    // 9. Fonts.
    applyFonts();

    // 10. Tick thread.
    if (setup_.startTickThread) tickThread_ = std::make_unique<TickThread>(hwnd_, kTickMessage);
    return ERROR_SUCCESS;
}

MainWindow::~MainWindow() {
    if (form_) {
        // A tick that is still posted finds the window closing and does nothing.
        form_->setAfterTick({});
        form_->stopTicks();
    }
    if (tickThread_) {
        tickThread_->stopAndWait();
        tickThread_.reset();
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

void MainWindow::createControls() {
    outerPanel = createPanel(hwnd_, Bevel::Raised, kBevelWidth);
    mainPanel = createPanel(hwnd_, Bevel::Lowered, kBevelWidth);
    // mainPanel covers the middle of outerPanel.
    SetWindowPos(mainPanel, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    // Created in tab order: the three buttons, then the bar; the log is no tab stop.
    startButton = makeControl("BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, mainPanel, IDOK);
    cancelButton = makeControl("BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 0, mainPanel, IDCANCEL);
    exitButton = makeControl("BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 0, mainPanel, kExitButtonId);
    progressBar = makeControl(PROGRESS_CLASSA, 0, 0, mainPanel, 0);
    SendMessageA(progressBar, PBM_SETRANGE32, 0, seq::kProgressFull);
    SendMessageA(progressBar, PBM_SETPOS, 0, 0);
    logEdit = makeControl("EDIT", ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL, WS_EX_CLIENTEDGE,
                        mainPanel, 0);
}

void MainWindow::applyLayout(int width, int height) {
    if (!outerPanel) return;
    // The text's numbers are 96-dpi pixels: lay out there, then scale.
    const auto unscale = [this](int v) { return dpi_ == kBaseDpi ? v : MulDiv(v, kBaseDpi, dpi_); };
    const ui::FormLayout f = ui::layoutForm(unscale(width), unscale(height));
    place(outerPanel, scaled(f.outerPanel, dpi_));
    place(mainPanel, scaled(f.mainPanel, dpi_));
    place(progressBar, scaled(f.progressBar, dpi_));
    place(startButton, scaled(f.buttonStart, dpi_));
    place(cancelButton, scaled(f.buttonCancel, dpi_));
    place(exitButton, scaled(f.buttonExit, dpi_));
    place(logEdit, scaled(f.log, dpi_));
}

void MainWindow::applyFonts() {
    for (HWND w : {hwnd_, logEdit, startButton, cancelButton, exitButton})
        setControlFont(w, numbers_.charSet, numbers_.faceName, numbers_.fontSize);
}

void MainWindow::setControlFont(HWND control, std::int32_t charSet, const std::string& faceName, std::int32_t size) {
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

void MainWindow::onDpiChanged(int dpi, const RECT& suggested) {
    dpi_ = dpi;
    HFONT old = font_;
    font_ = nullptr;
    applyFonts();
    if (old) DeleteObject(old);
    SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::buildMenu() {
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
        HMENU into = e.parent < 0 ? menuBar_ : sub[static_cast<std::size_t>(e.parent)];
        if (hasItems[n]) {
            sub[n] = CreatePopupMenu();
            AppendMenuA(into, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub[n]), e.caption.c_str());
        } else {
            AppendMenuA(into, MF_STRING, static_cast<UINT_PTR>(menuCommand(static_cast<int>(n))), e.caption.c_str());
        }
    }
}

void MainWindow::setItemTip(int item, const std::string& tip, bool) {
    // A Windows menu draws its captions in one font: an absent device is
    // said by its tip alone.
    itemTips_.at(static_cast<std::size_t>(item)) = tip;
    // A cable plugged in or pulled while the entry is highlighted.
    if (item == shownMenuItem_ && menuTip_ && tip != shownMenuTip_) {
        shownMenuTip_ = tip;
        setTooltipText(menuTip_, hwnd_, nullptr, shownMenuTip_);
    }
}

void MainWindow::onMenuSelect(HMENU menu, UINT item, UINT flags) {
    // Menus have no tooltips of their own: a tracking tooltip beside the
    // highlighted entry says which device it is, asked anew each time, as
    // cables come and go while the window is open.
    const int index = static_cast<int>(item) - kMenuCommandBase;
    const bool com = menu && !(flags & (MF_POPUP | MF_SEPARATOR)) && flags != 0xFFFF && ui::isPortItem(index);
    if (!menuTip_ && com) menuTip_ = createTooltip(hwnd_, nullptr);
    if (!menuTip_) return;
    shownMenuItem_ = -1;
    if (!com) {
        trackTooltip(menuTip_, hwnd_, false);
        shownMenuTip_.clear();
        return;
    }
    form_->refreshPortTips();
    shownMenuTip_ = itemTips_[static_cast<std::size_t>(index)];
    shownMenuItem_ = index;
    setTooltipText(menuTip_, hwnd_, nullptr, shownMenuTip_);
    RECT r{};
    for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i)
        if (GetMenuItemID(menu, i) == item) GetMenuItemRect(hwnd_, menu, static_cast<UINT>(i), &r);
    trackTooltip(menuTip_, hwnd_, true, r.right + 4, r.top);
}

void MainWindow::onTickMessage() {
    onTick();
    // The link's pump and any other timer of the platform loop, between
    // ticks; so the next tick comes no later than the next of them is due.
    platform::RunLoop& timers = platform::mainLoop();
    timers.runDue();
    if (tickThread_) tickThread_->tickDone(form_->tickNeed(), timers.nextDueIn());
}

void MainWindow::wakeTicks() {
    if (tickThread_) tickThread_->wake();
}

void MainWindow::onTick() { form_->tick(); }

void MainWindow::setBar(std::int32_t progress) { SendMessageA(progressBar, PBM_SETPOS, progress, 0); }

void MainWindow::setTitle(const std::string& title) { SetWindowTextA(hwnd_, title.c_str()); }

void MainWindow::enableButton(ui::FormButton button, bool enabled) {
    input_.enable(button == ui::FormButton::Start ? startButton : cancelButton, enabled);
}

void MainWindow::checkItem(int item, bool checked) {
    CheckMenuItem(menuBar_, static_cast<UINT>(menuCommand(item)), MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

void MainWindow::onComMenuChoice(int index) { form_->portItemChosen(index); }

void MainWindow::onStartClick() { form_->startClicked(); }
void MainWindow::onCancelClick() { form_->cancelClicked(); }
void MainWindow::onExitClick() { form_->exitClicked(); }

void MainWindow::requestQuit() { form_->requestQuit(); }

void MainWindow::quit() {
    if (tickThread_) tickThread_->requestStop();
    if (setup_.quit)
        setup_.quit();
    else
        PostQuitMessage(0);  // ends every modal loop on its way, a tick's box included
}

void MainWindow::closeBoxes() { platform::win::closeMessageBoxes(); }

bool MainWindow::savePicture(const ui::Shot& shot) {
    if (!shot.portDialog) return saveWindowShot(hwnd_, shot.file);
    // Opened as "More..." would, shown without its modal loop, and closed again.
    HWND dialog = buildPortDialog();
    if (!dialog) return false;
    ShowWindow(dialog, SW_SHOWNA);
    const bool saved = saveWindowShot(dialog, shot.file);
    onPortDialogCancel();
    return saved;
}

LRESULT CALLBACK MainWindow::windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* form = reinterpret_cast<MainWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    return form ? form->handleMessage(msg, wp, lp) : DefWindowProcA(hwnd, msg, wp, lp);
}

LRESULT MainWindow::handleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    if (LRESULT handled = 0; input_.handleMessage(msg, wp, lp, handled)) return handled;
    switch (msg) {
        case kTickMessage: onTickMessage(); return 0;
        case WM_COMMAND: {
            const int id = LOWORD(wp);
            if (lp == 0 && HIWORD(wp) == 0 && id >= kMenuCommandBase && id < kMenuCommandBase + kMenuItemCount) {
                onComMenuChoice(id - kMenuCommandBase);
                return 0;
            }
            break;
        }
        case WM_SIZE: applyLayout(LOWORD(lp), HIWORD(lp)); return 0;
        case 0x02E0: {  // WM_DPICHANGED
            const auto* r = reinterpret_cast<const RECT*>(lp);
            onDpiChanged(HIWORD(wp), *r);
            return 0;
        }
        case WM_MENUSELECT: onMenuSelect(reinterpret_cast<HMENU>(lp), LOWORD(wp), HIWORD(wp)); break;
        case WM_EXITMENULOOP: onMenuSelect(nullptr, 0, 0xFFFF); break;
        case WM_CLOSE: requestQuit(); return 0;
        // Log-off or shutdown: once WM_ENDSESSION returns the process may
        // end at any moment, so the radio is let go before that.
        case WM_QUERYENDSESSION: return TRUE;
        case WM_ENDSESSION:
            if (wp) {
                ui::noteStopRequest(platform::kStopTerminate);
                form_->stopNow();
            }
            return 0;
        default: break;
    }
    return DefWindowProcA(hwnd_, msg, wp, lp);
}

}  // namespace app::win32
