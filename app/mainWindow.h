// The Qt main window: laid out in code from the built-in text, the view of
// the window controller (ui/form.h), which owns the writer and decides
// everything that is not drawing. The window draws what it is told and
// forwards its clicks, keys and menu choices.
//
// How a tick reaches the engine: app::TickThread hands onTick to this window's
// thread and blocks until it has run, then sleeps as tickNeed() says. The
// controller wakes it (wake()) for whatever changes the next tick outside a
// tick; the window does too once it has settled and after every event of
// the link's pump timer.
//
// How the program ends (Exit, the close box, an error text that asks for
// it): the controller marks itself closing and calls quit(), which asks the
// tick thread to stop and leaves every running event loop, a tick's open
// error box included. Nothing waits for the tick thread there, since it may
// be blocked on the very tick that is open. Once the unwinding tick has
// returned and the main loop has ended, the window is destroyed: it stops
// the thread, serving a hand-over that is still queued (a tick that finds
// the window closing does nothing), and deletes the controller, which
// closes the port. Only after that do the process-wide text store and
// environment go, so no tick ever sees them gone.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QMainWindow>

#include "app/windowInput.h"
#include "platform/heartbeat.h"
#include "ui/form.h"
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

namespace shell {
class Environment;
}
namespace text {
class TextStore;
}
namespace seq {
class Engine;
}
namespace app {
class TickThread;
}

namespace platform {
class TimerHost;
}

namespace app {
class MemoLogView;
class QtTimerHost;
}

namespace app {

class MainWindow final : public QMainWindow, private ui::FormView {
public:
    struct Setup : ui::FormSetup {
        // Start the tick thread (tests drive onTick themselves).
        bool startTickThread = true;
        // How the program is ended; empty: leave every event loop.
        std::function<void()> quit;
    };

    // Builds the window from the text's `numbers` (ui::readFormNumbers).
    MainWindow(shell::Environment& env, text::TextStore& text, const ui::FormNumbers& numbers, Setup setup);
    ~MainWindow() override;

    // One tick: engine step, log, bar, title, check marks, buttons.
    void onTick();
    // What the tick after this one waits for.
    platform::TickNeed tickNeed();
    // Ends the tick thread's sleep: the next tick comes at once.
    void wakeTicks();
    // The line under the dialog's field, for the number typed there.
    void updatePortDeviceLine();

    void onComMenuChoice(QAction* sender);
    void onStartClick();
    void onCancelClick();
    void onExitClick();

    // The COM port dialog: built, placed and run modally.
    void showPortDialog();
    // Builds and places a new dialog without running it (tests show it).
    QDialog* buildPortDialog();
    void placeDialog(QWidget* dialog, QWidget* mainWindow);
    void fitDialogToWorkArea(QWidget* dialog);
    void onPortDialogOk();
    void onPortDialogCancel();

    static void setControlFont(QWidget* control, std::int32_t charSet, const std::string& faceName,
                               std::int32_t size);

    // Ends the program through the normal exit; safe from inside a tick.
    void requestQuit();
    bool closing() const { return form_->closing(); }

    // Lays the controls out for a client area of `width` x `height`.
    void applyLayout(int width, int height);

    // Called after every tick that ran; scripted runs watch the engine here.
    void setAfterTick(std::function<void()> hook) { form_->setAfterTick(std::move(hook)); }

    ui::Form& form() { return *form_; }
    const seq::Engine& engine() const { return form_->engine(); }
    MemoLogView& log() { return *log_; }
    std::int32_t lastState() const { return form_->lastState(); }
    QAction* menuItem(int i) const { return menuItems_.at(static_cast<std::size_t>(i)); }
    QDialog* portDialog() const { return portDialog_; }
    QLineEdit* portEdit() const { return portEdit_; }
    QLabel* portDeviceLabel() const { return portDevice_; }
    // True once the window has been on screen long enough for its frame to
    // be known and its outer size fitted to it.
    bool settled() const { return settled_; }
    // The outer size that the text asks for.
    QSize formSize() const { return formSize_; }

    QFrame* outerPanel = nullptr;
    QFrame* mainPanel = nullptr;
    QProgressBar* progressBar = nullptr;
    QPushButton* startButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* exitButton = nullptr;
    QPlainTextEdit* logEdit = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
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
    bool readyForPictures() const override { return settled_; }

    void createControls();
    void buildMenu();
    void fitOuterSize();

    text::TextStore& text_;
    Setup setup_;

    QMenuBar* menuBar_ = nullptr;
    std::array<QAction*, 100> menuItems_{};
    std::unique_ptr<MemoLogView> log_;
    std::unique_ptr<ui::Form> form_;  // the writer: the engine, its ports and the status display
    std::unique_ptr<TickThread> tickThread_;
    QtTimerHost* pumpHost_ = nullptr;  // wakes the tick thread after its events
    QDialog* portDialog_ = nullptr;
    QLineEdit* portEdit_ = nullptr;
    QLabel* portDevice_ = nullptr;  // the dialog's device line
    // Dialogs with a modal loop or a click handler still on the stack,
    // innermost last. Such a dialog owns what that loop shows (its range
    // box), so a newer dialog must not dispose of it.
    std::vector<QDialog*> busyDialogs_;

    app::WindowActions actions_;  // what the keys and buttons do
    QSize formSize_;
    QWidget* client_ = nullptr;
    bool frameFitted_ = false;
    bool settled_ = false;
};

}  // namespace app
