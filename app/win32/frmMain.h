// The main window on Win32: laid out in code from the built-in text, owner
// of the sequence engine and of the tick thread. The Qt window (app/) is its
// twin; both draw what ui/ computes and show the log that shell/ renders.
//
// How a tick reaches the engine: thrProg posts kTickMessage to this window
// and blocks until it has run, then sleeps as the engine's need and the due
// timers say. Its handler runs Timer1Timer, which lets the status display
// step the engine and write the log, then brings the bar, the title, the
// port check marks and the OK and Cancel buttons up to date, writing a
// control only when its value changes (ticks may come a millisecond apart);
// then the timers of the platform loop that are due (the link's pump) fire.
// Whatever changes what the next tick would do outside a tick (OK, Cancel,
// a port chosen) wakes the thread with wakeTicks(). Posted messages are
// served by every modal loop, so ticks go on inside the COM port dialog and
// its box; during a tick's own error box the tick thread is still waiting
// for that tick, so no tick runs.
//
// How the program ends (Exit, the close box, an error text that asks for
// it): requestQuit() marks the window closing, asks the tick thread to stop
// and posts the quit message, which ends every modal loop on its way out (a
// tick's open error box included). Nothing waits for the tick thread there,
// since it may be blocked on the very tick that is open. Once the main loop
// has ended, the window is destroyed: it stops the thread, serving a tick
// that is still posted (a tick that finds the window closing does nothing),
// and deletes the engine, which closes the port.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/portOpener.h"
#include "platform/port_survey.h"
#include "shell/ports.h"
#include "ui/geometry.h"

class clsEnviron;
class clsGTex;
class clsMainSeq;
class StatusDisplay;
class thrProg;

namespace app::win32 {
class EditLogView;
}

namespace shell {
class Writer;
}

namespace platform {
class TimerHost;
}

class TForm1 final {
public:
    // The hand-over of one tick from the tick thread.
    static constexpr UINT kTickMessage = WM_APP + 1;
    // Menu item i sends WM_COMMAND with kMenuCommandBase + i.
    static constexpr int kMenuCommandBase = 1000;
    static constexpr int kExitButtonId = 3;  // OK is IDOK, Cancel IDCANCEL
    static constexpr int kMenuItemCount = 100;

    struct Setup {
        // Start the tick thread (tests post the ticks themselves).
        bool startTickThread = true;
        // The engine's timer host; null: the platform default loop, which
        // each tick runs.
        platform::TimerHost* timerHost = nullptr;
        // Where port numbers lead; empty: mapped through the settings file
        // ("sim" there is the simulated radio).
        PortOpener portOpener;
        // How the program is ended; empty: post the quit message.
        std::function<void()> quit;
        // What the opener was made from (--simulate, the fault rows), for
        // what the window says about the numbers; its settings path is
        // always the environment's.
        shell::PortPlan portPlan;
        // What the machine holds; null: the system's own survey.
        const platform::PortSurvey* portSurvey = nullptr;
        // Also gets the paragraph that explains a failed open (standard
        // error, the trace); empty: the log alone.
        std::function<void(const std::vector<std::string>&)> onOpenFailureNote;
    };

    // Builds the window (hidden). Null, with `error` set to the message of
    // the standard box, when a size or font number of the text does not
    // convert or the window cannot be made.
    static std::unique_ptr<TForm1> create(clsEnviron& env, clsGTex& text, Setup setup, std::string& error);
    ~TForm1();
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    HWND handle() const { return hwnd_; }
    // Keyboard handling of the window (Tab, Enter for OK, Esc for Cancel)
    // for the message loop; true when `msg` was handled.
    bool preTranslateMessage(MSG& msg);

    // One tick: engine step, log, bar, title, check marks, buttons.
    void Timer1Timer();
    // Ends the tick thread's sleep: the next tick comes at once.
    void wakeTicks();
    void UpdatePortChecks();
    // The line under the dialog's field, for the number typed there.
    void UpdatePortDeviceLine();
    // The tooltip of COM menu item `index` (4..8): the device behind it,
    // as the machine is now. The tip shows while the item is highlighted.
    std::string portEntryTip(int index);
    // The menu tooltip on screen now (empty when none shows).
    const std::string& shownMenuTip() const { return shownMenuTip_; }

    void Button1Click(int index);
    void Button_StartClick();
    void Button_CancelClick();
    void Button_ExitClick();

    // The COM port dialog: built, placed and run modally.
    void ShowPortDialog();
    // Builds and places a new dialog without running it (tests show it).
    HWND BuildPortDialog();
    void PlaceDialog(HWND dialog, HWND mainWindow);
    void FitToWorkArea(HWND dialog);
    void PortDialogOkClick();
    void PortDialogCancelClick();

    void SetControlFont(HWND control, std::int32_t charSet, const std::string& faceName, std::int32_t size);

    // Ends the program through the normal exit; safe from inside a tick.
    void requestQuit();
    bool closing() const { return closing_; }

    // Lays the controls out for a client area of `width` x `height` pixels.
    void applyLayout(int width, int height);

    // Called after every tick that ran; scripted runs watch the engine here.
    void setAfterTick(std::function<void()> hook) { afterTick_ = std::move(hook); }

    clsMainSeq& engine();
    StatusDisplay& status();
    shell::Writer& writer() { return *FWriter; }
    app::win32::EditLogView& log() { return *log_; }
    std::int32_t lastState() const;
    const std::string& title() const { return FTitle; }
    HMENU menu() const { return FMainMenu; }
    static int menuCommand(int index) { return kMenuCommandBase + index; }
    HWND portDialog() const { return FPortDialog; }
    HWND portEdit() const { return FPortEdit; }
    HWND portDevice() const { return FPortDevice; }
    // Pixels per inch the window is laid out for.
    int dpi() const { return dpi_; }

    HWND Panel1 = nullptr;
    HWND Panel_Main = nullptr;
    HWND ProgressBar1 = nullptr;
    HWND Button_Start = nullptr;
    HWND Button_Cancel = nullptr;
    HWND Button_Exit = nullptr;
    HWND Memo1 = nullptr;

private:
    struct Numbers {
        int width = 0;
        int height = 0;
        std::int32_t charSet = 0;
        std::int32_t fontSize = 0;
    };
    // One COM port dialog that was built; the dialogs belong to the window.
    struct PortDialogState {
        HWND dialog = nullptr;
        HWND edit = nullptr;
        HWND device = nullptr;   // the line that names the number's device
        HWND tooltip = nullptr;  // the whole of that line
        bool modal = false;   // its modal loop runs
        bool closed = false;  // OK with a valid number, Cancel, Esc or the close box
    };

    TForm1(clsEnviron& env, clsGTex& text, Setup setup, const Numbers& numbers);
    // ERROR_SUCCESS, or the system error that stopped it.
    DWORD createWindow();
    void createControls();
    void BuildMenu();
    void refreshControls();
    void showProgress(std::int32_t progress);
    void applyFonts();
    void onTickMessage();
    void onMenuSelect(HMENU menu, UINT item, UINT flags);
    void onDpiChanged(int dpi, const RECT& suggested);
    LRESULT handleMessage(UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

    // COM port dialog internals (portDialog.cpp).
    HFONT dialogFont();
    shell::PortPlan portPlan() const;
    const platform::PortSurvey& portSurvey() const;
    PortDialogState* dialogState(HWND dialog);
    void closeDialog(PortDialogState& d);
    void destroyIdleDialogs();
    LRESULT handleDialogMessage(PortDialogState& d, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK dialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

    clsEnviron& env_;
    clsGTex& text_;
    Setup setup_;
    Numbers numbers_;
    std::string faceName_;

    HWND hwnd_ = nullptr;
    int dpi_ = 96;
    HFONT font_ = nullptr;
    HMENU FMainMenu = nullptr;
    std::array<bool, kMenuItemCount> checked_{};
    std::unique_ptr<shell::Writer> FWriter;  // the engine, its ports and the status display
    std::string FTitle;
    std::unique_ptr<thrProg> FTickThread;
    HWND FPortDialog = nullptr;
    HWND FPortEdit = nullptr;
    HWND FPortDevice = nullptr;
    std::vector<std::unique_ptr<PortDialogState>> dialogs_;
    // Dialogs with a modal loop or a click handler still on the stack: such
    // a dialog owns what that loop shows (its range box), so a newer dialog
    // must not destroy it.
    std::vector<HWND> busyDialogs_;
    HWND focusBeforeDeactivation_ = nullptr;
    HWND menuTip_ = nullptr;  // the tooltip of the highlighted COM entry
    std::string shownMenuTip_;
    HFONT dialogFont_ = nullptr;
    int dialogFontDpi_ = 0;

    std::unique_ptr<app::win32::EditLogView> log_;
    std::function<void()> afterTick_;
    std::string shownTitle_;
    bool inTick_ = false;
    bool closing_ = false;
};
