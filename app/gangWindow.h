// The Qt gang window: the view of ui::GangForm (ui/gangForm.h). The seed's
// title, panels and three buttons; instead of the one log and bar a row
// per port (its COM number with the device as tooltip, a bar 0..255, its
// tip line or result, an error in red), a summary line, and below them the
// log of the row last clicked. Sized from the built-in text's fonts like
// the main window, taller by a row per port up to the screen's work area;
// beyond that the rows scroll.
//
// The controller's heartbeat thread steps the ports; this window's thread
// only draws: each requestPresent() queues one present() here.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QMainWindow>

#include "app/windowInput.h"
#include "ui/form.h"
#include "ui/gangForm.h"
#include "ui/geometry.h"

class QFrame;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;

namespace shell {
class Environment;
}
namespace text {
class TextStore;
}

namespace app {

class GangWindow final : public QMainWindow, private ui::GangFormView {
    Q_OBJECT

public:
    struct Setup : ui::FormSetup {
        // Start the heartbeat thread once shown (tests beat themselves).
        bool startThread = true;
        // How the program is ended; empty: leave every event loop.
        std::function<void()> quit;
    };

    GangWindow(shell::Environment& env, text::TextStore& text, const ui::FormNumbers& numbers,
               std::vector<std::int32_t> ports, Setup setup);
    ~GangWindow() override;

    ui::GangForm& gang() { return *gang_; }
    // True once the window has been on screen long enough for its frame.
    bool settled() const { return settled_; }

    struct Row {
        QWidget* widget = nullptr;
        QLabel* label = nullptr;
        QProgressBar* bar = nullptr;
        QLabel* line = nullptr;
        bool failed = false;  // the line is in the error's colour
        bool styled = false;  // its style has been set once
    };
    const Row& row(std::size_t i) const { return rows_.at(i); }
    QPushButton* startButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* exitButton = nullptr;
    QPlainTextEdit* logEdit = nullptr;
    QLabel* summary() const { return summary_; }
    QScrollArea* rowArea() const { return rowArea_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // ui::GangFormView
    void setTitle(const std::string& title) override;
    void enableButton(ui::FormButton button, bool enabled) override;
    void setRow(std::size_t index, const ui::GangRow& row, unsigned parts) override;
    void setLog(const std::string& text) override;
    void setSummary(const std::string& text) override;
    void requestPresent() override;
    void quit() override;
    bool savePicture(const ui::Shot& shot) override;
    bool readyForPictures() const override { return settled_; }

    // The present that requestPresent() queues. Called by name, so the call
    // is Qt's own queued event: the heartbeat thread builds no object of
    // ours that this thread frees.
    Q_INVOKABLE void presentNow();

    void applyLayout();
    void layOutRows();
    void markSelected();

    Setup setup_;
    std::size_t ports_ = 0;
    int lineHeight_ = 0;
    int labelWidth_ = 0;
    WindowActions actions_;  // what the keys and buttons do
    QWidget* client_ = nullptr;
    QFrame* outerPanel = nullptr;
    QFrame* mainPanel = nullptr;
    QScrollArea* rowArea_ = nullptr;
    QWidget* rowsWidget_ = nullptr;
    QLabel* summary_ = nullptr;
    std::vector<Row> rows_;
    std::unique_ptr<ui::GangForm> gang_;
    bool settled_ = false;
    bool shown_ = false;
};

}  // namespace app
