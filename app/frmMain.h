// The main window: laid out in code from the built-in text, owner of the
// sequence engine and of the tick thread.
//
// How a tick reaches the engine: thrProg hands Timer1Timer to this window's
// thread and blocks until it has run, then sleeps as tickNeed() says.
// Timer1Timer lets the status display step the engine and write the log,
// then brings the bar, the title, the port check marks and the OK and
// Cancel buttons up to date, writing a control only when its value changes
// (ticks may come a millisecond apart). Whatever changes what the next tick
// would do outside a tick (OK, Cancel, a port chosen, the window settled,
// an event of the link's pump timer) wakes the thread with wakeTicks().
//
// How the program ends (Exit, the close box, an error text that asks for
// it): requestQuit() marks the window closing, asks the tick thread to stop
// and leaves every running event loop, a tick's open error box included.
// Nothing waits for the tick thread there, since it may be blocked on the
// very tick that is open. Once the unwinding tick has returned and the main
// loop has ended, the window is destroyed: it stops the thread, serving a
// hand-over that is still queued (a tick that finds the window closing does
// nothing), and deletes the engine, which closes the port. Only after that
// do the process-wide text store and environment go, so no tick ever sees
// them gone.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QMainWindow>

#include "link/portOpener.h"
#include "platform/heartbeat.h"
#include "platform/port_survey.h"
#include "shell/portAdvice.h"
#include "ui/geometry.h"

class QAction;
class QDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

class clsEnviron;
class clsGTex;
class clsMainSeq;
class StatusDisplay;
class thrProg;

namespace platform {
class TimerHost;
}

namespace app {
class MemoLogView;
class QtTimerHost;
}

namespace shell {
class Writer;
}

// A number in the window's text that does not convert: the window cannot be
// built. Start-up shows the message in its standard box.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TForm1 final : public QMainWindow {
public:
    struct Setup {
        // Start the tick thread (tests drive Timer1Timer themselves).
        bool startTickThread = true;
        // The engine's timer host; null: the platform default.
        platform::TimerHost* timerHost = nullptr;
        // Where port numbers lead; empty: mapped through the settings file
        // ("sim" there is the simulated radio).
        PortOpener portOpener;
        // How the program is ended; empty: leave every event loop.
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

    // Builds the window; throws ConversionError when a size or font number
    // of the text does not convert.
    TForm1(clsEnviron& env, clsGTex& text, Setup setup);
    ~TForm1() override;

    // One tick: engine step, log, bar, title, check marks, buttons.
    void Timer1Timer();
    // What the tick after this one waits for.
    platform::TickNeed tickNeed();
    // Ends the tick thread's sleep: the next tick comes at once.
    void wakeTicks();
    void UpdatePortChecks();
    // The COM entries' tooltips (the device behind each) and the mark of
    // those whose device is absent; run whenever their menu opens.
    void UpdatePortDevices();
    // The line under the dialog's field, for the number typed there.
    void UpdatePortDeviceLine();

    void Button1Click(QAction* sender);
    void Button_StartClick();
    void Button_CancelClick();
    void Button_ExitClick();

    // The COM port dialog: built, placed and run modally.
    void ShowPortDialog();
    // Builds and places a new dialog without running it (tests show it).
    QDialog* BuildPortDialog();
    void PlaceDialog(QWidget* dialog, QWidget* mainWindow);
    void FitToWorkArea(QWidget* dialog);
    void PortDialogOkClick();
    void PortDialogCancelClick();

    static void SetControlFont(QWidget* control, std::int32_t charSet, const std::string& faceName,
                               std::int32_t size);

    // Ends the program through the normal exit; safe from inside a tick.
    void requestQuit();
    bool closing() const { return closing_; }

    // The bar at `progress` and the title that goes with it; each written
    // only when it changes.
    void showProgress(std::int32_t progress);

    // Lays the controls out for a client area of `width` x `height`.
    void applyLayout(int width, int height);

    // Called after every tick that ran; scripted runs watch the engine here.
    void setAfterTick(std::function<void()> hook) { afterTick_ = std::move(hook); }

    clsMainSeq& engine();
    StatusDisplay& status();
    shell::Writer& writer() { return *FWriter; }
    app::MemoLogView& log() { return *log_; }
    std::int32_t lastState() const;
    const std::string& title() const { return FTitle; }
    QAction* menuItem(int i) const { return FMenuItems.at(static_cast<std::size_t>(i)); }
    QDialog* portDialog() const { return FPortDialog; }
    QLineEdit* portEdit() const { return FPortEdit; }
    QLabel* portDeviceLabel() const { return FPortDevice; }
    // True once the window has been on screen long enough for its frame to
    // be known and its outer size fitted to it.
    bool settled() const { return settled_; }
    // The outer size that the text asks for.
    QSize formSize() const { return formSize_; }

    QFrame* Panel1 = nullptr;
    QFrame* Panel_Main = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* Button_Start = nullptr;
    QPushButton* Button_Cancel = nullptr;
    QPushButton* Button_Exit = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void createControls();
    void BuildMenu();
    std::int32_t numberAt(const char* key, std::int32_t line);
    void refreshControls();
    void fitOuterSize();
    shell::PortPlan portPlan() const;
    const platform::PortSurvey& portSurvey() const;

    clsEnviron& env_;
    clsGTex& text_;
    Setup setup_;

    QMenuBar* FMainMenu = nullptr;
    std::array<QAction*, 100> FMenuItems{};
    std::unique_ptr<shell::Writer> FWriter;  // the engine, its ports and the status display
    std::string FTitle;
    std::unique_ptr<thrProg> FTickThread;
    app::QtTimerHost* pumpHost_ = nullptr;  // wakes the tick thread after its events
    QDialog* FPortDialog = nullptr;
    QLineEdit* FPortEdit = nullptr;
    QLabel* FPortDevice = nullptr;  // the dialog's device line
    // Dialogs with a modal loop or a click handler still on the stack,
    // innermost last. Such a dialog owns what that loop shows (its range
    // box), so a newer dialog must not dispose of it.
    std::vector<QDialog*> busyDialogs_;

    std::unique_ptr<app::MemoLogView> log_;
    std::function<void()> afterTick_;
    QSize formSize_;
    QWidget* client_ = nullptr;
    std::string shownTitle_;
    bool inTick_ = false;
    bool closing_ = false;
    bool frameFitted_ = false;
    bool settled_ = false;
};
