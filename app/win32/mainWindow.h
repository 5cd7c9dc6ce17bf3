// The main window on Win32: laid out in code from the built-in text, the
// view of the window controller (ui/form.h), which owns the writer and
// decides everything that is not drawing. The Qt window (app/) is the other
// view; both draw what ui/ computes and show the log that shell/ renders.
//
// How a tick reaches the engine: app::win32::TickThread posts kTickMessage to this window
// and blocks until it has run, then sleeps as the engine's need and the due
// timers say. Its handler runs the controller's tick, then the timers of
// the platform loop that are due (the link's pump). The controller wakes
// the thread (wake()) for whatever changes the next tick outside a tick.
// Posted messages are served by every modal loop, so ticks go on inside the
// COM port dialog and its box; during a tick's own error box the tick
// thread is still waiting for that tick, so no tick runs.
//
// How the program ends (Exit, the close box, an error text that asks for
// it): the controller marks itself closing and calls quit(), which asks the
// tick thread to stop and posts the quit message, which ends every modal
// loop on its way out (a tick's open error box included). Nothing waits for
// the tick thread there, since it may be blocked on the very tick that is
// open. Once the main loop has ended, the window is destroyed: it stops the
// thread, serving a tick that is still posted (a tick that finds the window
// closing does nothing), and deletes the controller, which closes the port.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/win32/windowInput.h"
#include "ui/form.h"
#include "ui/geometry.h"

namespace shell {
class Environment;
}
namespace text {
class TextStore;
}
namespace seq {
class Engine;
}
namespace app::win32 {
class TickThread;
}

namespace app::win32 {
class EditLogView;
}

namespace app::win32 {

class MainWindow final : private ui::FormView {
public:
    // The hand-over of one tick from the tick thread.
    static constexpr UINT kTickMessage = WM_APP + 1;
    // Menu item i sends WM_COMMAND with kMenuCommandBase + i.
    static constexpr int kMenuCommandBase = 1000;
    static constexpr int kExitButtonId = WindowInput::kExitButtonId;  // OK is IDOK, Cancel IDCANCEL
    static constexpr int kMenuItemCount = 100;

    // The controller's timer host stays null here: the platform default
    // loop, which each tick runs.
    struct Setup : ui::FormSetup {
        // Start the tick thread (tests post the ticks themselves).
        bool startTickThread = true;
        // How the program is ended; empty: post the quit message.
        std::function<void()> quit;
    };

    // Builds the window (hidden) from the text's `numbers`
    // (ui::readFormNumbers). Null, with `error` set to the message of the
    // standard box, when the window cannot be made.
    static std::unique_ptr<MainWindow> create(shell::Environment& env, text::TextStore& text,
                                              const ui::FormNumbers& numbers, Setup setup, std::string& error);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    HWND handle() const { return hwnd_; }
    // Keyboard handling of the window (Tab, Enter for OK, Esc for Cancel)
    // for the message loop; true when `msg` was handled.
    bool preTranslateMessage(MSG& msg) { return input_.preTranslateMessage(msg); }
    // The program's message loop, until WM_QUIT; its exit code.
    int runMessageLoop() { return input_.runMessageLoop(); }
    // The same loop until `done` holds, WM_QUIT comes or `ms` have passed.
    LoopEnd serveUntil(const std::function<bool()>& done, DWORD ms) { return input_.serveUntil(done, ms); }

    // One tick: engine step, log, bar, title, check marks, buttons.
    void onTick();
    // Ends the tick thread's sleep: the next tick comes at once.
    void wakeTicks();
    // The line under the dialog's field, for the number typed there.
    void updatePortDeviceLine();
    // The menu tooltip on screen now (empty when none shows); it names the
    // device behind the highlighted COM entry.
    const std::string& shownMenuTip() const { return shownMenuTip_; }

    void onComMenuChoice(int index);
    void onStartClick();
    void onCancelClick();
    void onExitClick();

    // The COM port dialog: built, placed and run modally.
    void showPortDialog();
    // Builds and places a new dialog without running it (tests show it).
    HWND buildPortDialog();
    void placeDialog(HWND dialog, HWND mainWindow);
    void fitDialogToWorkArea(HWND dialog);
    void onPortDialogOk();
    void onPortDialogCancel();

    void setControlFont(HWND control, std::int32_t charSet, const std::string& faceName, std::int32_t size);

    // Ends the program through the normal exit; safe from inside a tick.
    void requestQuit();
    bool closing() const { return form_->closing(); }

    // Lays the controls out for a client area of `width` x `height` pixels.
    void applyLayout(int width, int height);

    // Called after every tick that ran.
    void setAfterTick(std::function<void()> hook) { form_->setAfterTick(std::move(hook)); }

    ui::Form& form() { return *form_; }
    const seq::Engine& engine() const { return form_->engine(); }
    EditLogView& log() { return *log_; }
    std::int32_t lastState() const { return form_->lastState(); }
    HMENU menu() const { return menuBar_; }
    static int menuCommand(int index) { return kMenuCommandBase + index; }
    HWND portDialog() const { return portDialog_; }
    HWND portEdit() const { return portEdit_; }
    HWND portDevice() const { return portDevice_; }
    // Pixels per inch the window is laid out for.
    int dpi() const { return dpi_; }

    HWND outerPanel = nullptr;
    HWND mainPanel = nullptr;
    HWND progressBar = nullptr;
    HWND startButton = nullptr;
    HWND cancelButton = nullptr;
    HWND exitButton = nullptr;
    HWND logEdit = nullptr;

private:
    // One COM port dialog that was built; the dialogs belong to the window.
    struct PortDialogState {
        HWND dialog = nullptr;
        HWND edit = nullptr;
        HWND device = nullptr;   // the line that names the number's device
        HWND tooltip = nullptr;  // the whole of that line
        bool modal = false;   // its modal loop runs
        bool closed = false;  // OK with a valid number, Cancel, Esc or the close box
    };

    MainWindow(shell::Environment& env, text::TextStore& text, const ui::FormNumbers& numbers, Setup setup);
    // ERROR_SUCCESS, or the system error that stopped it.
    DWORD createWindow();

    // ui::FormView
    void setBar(std::int32_t progress) override;
    void setTitle(const std::string& title) override;
    void enableButton(ui::FormButton button, bool enabled) override;
    void checkItem(int item, bool checked) override;
    void setItemTip(int item, const std::string& tip, bool absent) override;
    void showBox(const platform::MessageBoxRequest& box) override;
    void runPortDialog() override { showPortDialog(); }
    void refreshPortDialogLine() override { updatePortDeviceLine(); }
    void quit() override;
    void wake() override { wakeTicks(); }
    void closeBoxes() override;
    bool savePicture(const ui::Shot& shot) override;

    void createControls();
    void buildMenu();
    void applyFonts();
    void onTickMessage();
    void onMenuSelect(HMENU menu, UINT item, UINT flags);
    void onDpiChanged(int dpi, const RECT& suggested);
    LRESULT handleMessage(UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

    // COM port dialog internals (portDialog.cpp).
    HFONT dialogFont();
    PortDialogState* dialogState(HWND dialog);
    void closeDialog(PortDialogState& d);
    void destroyIdleDialogs();
    LRESULT handleDialogMessage(PortDialogState& d, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK dialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

    shell::Environment& env_;
    text::TextStore& text_;
    Setup setup_;
    ui::FormNumbers numbers_;

    HWND hwnd_ = nullptr;
    int dpi_ = 96;
    HFONT font_ = nullptr;
    HMENU menuBar_ = nullptr;
    std::unique_ptr<EditLogView> log_;
    std::unique_ptr<ui::Form> form_;  // the writer: the engine, its ports and the status display
    std::unique_ptr<TickThread> tickThread_;
    HWND portDialog_ = nullptr;
    HWND portEdit_ = nullptr;
    HWND portDevice_ = nullptr;
    std::vector<std::unique_ptr<PortDialogState>> dialogs_;
    // Dialogs with a modal loop or a click handler still on the stack: such
    // a dialog owns what that loop shows (its range box), so a newer dialog
    // must not destroy it.
    std::vector<HWND> busyDialogs_;
    WindowInput input_;  // keys, buttons, the log's colours, the focus
    HWND menuTip_ = nullptr;  // the tooltip of the highlighted COM entry
    std::array<std::string, ui::kMoreItem + 1> itemTips_{};  // as the controller last said
    std::string shownMenuTip_;
    int shownMenuItem_ = -1;  // the COM entry whose tip shows beside it
    HFONT dialogFont_ = nullptr;
    int dialogFontDpi_ = 0;
};

}  // namespace app::win32
