#include "app/mainWindow.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "app/appIcon.h"
#include "app/formHelpers.h"
#include "app/memoLogView.h"
#include "app/qtMessageBox.h"
#include "app/qtTimerHost.h"
#include "app/tickThread.h"
#include "app/windowInput.h"
#include "platform/messageBox.h"
#include "platform/timer.h"
#include "seq/engine.h"
#include "seq/states.h"
#include "text/textStore.h"
#include "ui/menuList.h"

namespace {

using app::place;
using app::qs;

}  // namespace

namespace app {

MainWindow::MainWindow(shell::Environment& env, text::TextStore& text, const ui::FormNumbers& numbers, Setup setup)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      text_(text),
      setup_(std::move(setup)) {
    // 1. Window and controls.
    createControls();

    // 2. Size: outer size, frame and menu bar included.
    formSize_ = QSize(numbers.width, numbers.height);
    fitOuterSize();

    // 3. Position on the whole primary screen.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        const ui::Point p = ui::formPosition(s.width(), s.height(), formSize_.width(), formSize_.height());
        move(s.x() + p.x, s.y() + p.y);
    }

    // 4. Title.
    setWindowTitle(qs(text_.getText("Sys_AppTitle", 0)));

    // 5. Menu.
    menuBar_ = menuBar();
    for (std::size_t i = 0; i < menuItems_.size(); ++i) {
        QAction* a = new QAction(QStringLiteral("---"), this);
        connect(a, &QAction::triggered, this, [this, a] { onComMenuChoice(a); });
        menuItems_[i] = a;
    }

    // 6. Layout, from the client area below the menu bar.
    applyLayout(client_->width(), client_->height());
    startButton->setText(qs(text_.getText("App_ButtonCaption", 0)));
    cancelButton->setText(qs(text_.getText("App_ButtonCaption", 1)));
    exitButton->setText(qs(text_.getText("App_ButtonCaption", 2)));

    // 7. Start-up text and 8. engine: the controller's writer writes the one
    // and makes the other.
    log_ = std::make_unique<MemoLogView>(*logEdit);
    ui::FormView& view = *this;
    form_ = std::make_unique<ui::Form>(view, *log_, env, text_, setup_);
    buildMenu();

    // 9. Fonts.
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(logEdit), static_cast<QWidget*>(startButton),
                       static_cast<QWidget*>(cancelButton), static_cast<QWidget*>(exitButton)})
        setControlFont(w, numbers.charSet, numbers.faceName, numbers.fontSize);
    // The menu bar follows the window's font and may have changed height.
    fitOuterSize();

    // 10. Tick thread.
    if (setup_.startTickThread) {
        tickThread_ = std::make_unique<TickThread>(this, [this] {
            onTick();
            return tickNeed();
        });
        // The pump moves queued bytes onto the wire between ticks, which the
        // sleeping tick thread cannot know of: each of its events wakes it.
        pumpHost_ = dynamic_cast<QtTimerHost*>(setup_.timerHost ? setup_.timerHost
                                                                    : &platform::defaultTimerHost());
        if (pumpHost_) pumpHost_->setAfterFire([this] { wakeTicks(); });
    }
}

MainWindow::~MainWindow() {
    if (pumpHost_) pumpHost_->setAfterFire({});
    // A tick that is still queued finds the window closing and does nothing.
    form_->setAfterTick({});
    form_->stopTicks();
    if (tickThread_) {
        tickThread_->stopAndWait();
        tickThread_.reset();
    }
    form_.reset();  // closes the port
    log_.reset();
}

void MainWindow::createControls() {
    setObjectName(QStringLiteral("Form1"));
    setWindowIcon(QIcon(QPixmap::fromImage(paintAppIcon(64))));

    const WindowFrame frame = makeWindowFrame(this);
    client_ = frame.client;
    outerPanel = frame.outerPanel;
    outerPanel->setObjectName(QStringLiteral("outerPanel"));
    mainPanel = frame.mainPanel;
    mainPanel->setObjectName(QStringLiteral("mainPanel"));

    progressBar = new QProgressBar(mainPanel);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setRange(0, seq::kProgressFull);
    progressBar->setValue(0);
    progressBar->setTextVisible(false);

    startButton = new QPushButton(mainPanel);
    startButton->setObjectName(QStringLiteral("startButton"));
    cancelButton = new QPushButton(mainPanel);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    exitButton = new QPushButton(mainPanel);
    exitButton->setObjectName(QStringLiteral("exitButton"));
    actions_ = {[this] { form_->enterPressed(); }, [this] { form_->escapePressed(); }, [this] { onStartClick(); },
                [this] { onCancelClick(); }, [this] { onExitClick(); }};
    wireButtons(startButton, cancelButton, exitButton, actions_);

    logEdit = new QPlainTextEdit(mainPanel);
    logEdit->setObjectName(QStringLiteral("logEdit"));
    setUpLog(logEdit);
    logEdit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    logEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // The bar has its place in the order but takes no focus, like the log.
    progressBar->setFocusPolicy(Qt::TabFocus);  // Qt orders focusable widgets only
    setTabOrder(startButton, cancelButton);
    setTabOrder(cancelButton, exitButton);
    setTabOrder(exitButton, progressBar);
    progressBar->setFocusPolicy(Qt::NoFocus);
}

void MainWindow::fitOuterSize() {
    // The text gives the outer size; the frame belongs to the window system
    // and is known once the window is on screen (none offscreen).
    const QMargins m = frameGeometry().size() == geometry().size() ? QMargins() : QMargins(
        geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
        frameGeometry().right() - geometry().right(), frameGeometry().bottom() - geometry().bottom());
    setFixedSize(formSize_.width() - m.left() - m.right(), formSize_.height() - m.top() - m.bottom());
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (frameFitted_) return;
    frameFitted_ = true;
    // The frame is known once the window is on screen: at once on some
    // platforms, after the window manager has framed it on others.
    auto fit = [this] {
        const QPoint outer = pos();
        fitOuterSize();
        move(outer);
    };
    fit();
    QTimer::singleShot(100, this, [this, fit] {
        fit();
        settled_ = true;
        wakeTicks();  // what waits for a settled window (a scripted run) needs a tick
    });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == client_ && event->type() == QEvent::Resize) applyLayout(client_->width(), client_->height());
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::applyLayout(int width, int height) {
    const ui::FormLayout f = ui::layoutForm(width, height);
    place(outerPanel, f.outerPanel);
    place(mainPanel, f.mainPanel);
    place(progressBar, f.progressBar);
    place(startButton, f.buttonStart);
    place(cancelButton, f.buttonCancel);
    place(exitButton, f.buttonExit);
    place(logEdit, f.log);
}

void MainWindow::setControlFont(QWidget* control, std::int32_t charSet, const std::string& faceName,
                                std::int32_t size) {
    // Qt fonts carry no character set: text is Unicode, so the setting is
    // read (and must convert) but changes nothing.
    (void)charSet;
    QFont f = control->font();
    f.setFamily(qs(faceName));
    if (size > 0) f.setPointSize(size);
    control->setFont(f);
}

void MainWindow::buildMenu() {
    const auto entries = ui::parseMenuList(
        [this](int n) { return text_.getText("App_MenuList", n); }, static_cast<int>(menuItems_.size()));
    std::vector<QMenu*> submenus(menuItems_.size(), nullptr);
    for (std::size_t n = 0; n < entries.size(); ++n) {
        const ui::MenuEntry& e = entries[n];
        QAction* item = menuItems_[n];
        item->setText(qs(e.caption));
        if (e.parent < 0) {
            menuBar_->addAction(item);
            continue;
        }
        const auto p = static_cast<std::size_t>(e.parent);
        if (!submenus[p]) {
            submenus[p] = new QMenu(this);
            menuItems_[p]->setMenu(submenus[p]);
        }
        submenus[p]->addAction(item);
    }
    // The File entry and everything under it stay hidden.
    std::vector<bool> hidden(entries.size(), false);
    for (std::size_t n = 0; n < entries.size(); ++n) {
        hidden[n] = n == 0 || (entries[n].parent >= 0 && hidden[static_cast<std::size_t>(entries[n].parent)]);
        if (hidden[n]) menuItems_[n]->setVisible(false);
    }
    for (int i = ui::kFirstComItem; i <= ui::kMoreItem; ++i)
        menuItems_[static_cast<std::size_t>(i)]->setCheckable(true);

    // The COM entries say which device they are whenever their menu opens:
    // cables come and go while the window is open.
    for (int i = ui::kFirstComItem; i <= ui::kMoreItem; ++i)
        for (QObject* o : menuItems_[static_cast<std::size_t>(i)]->associatedObjects())
            if (auto* menu = qobject_cast<QMenu*>(o); menu && !menu->toolTipsVisible()) {
                menu->setToolTipsVisible(true);
                connect(menu, &QMenu::aboutToShow, this, [this] { form_->refreshPortTips(); });
            }
    form_->refreshPortTips();
}

void MainWindow::setItemTip(int item, const std::string& tip, bool absent) {
    QAction* a = menuItems_[static_cast<std::size_t>(item)];
    a->setToolTip(qs(tip));
    // The caption stays as the text has it; an absent device shows in
    // italics instead.
    QFont f = a->font();
    f.setItalic(absent);
    a->setFont(f);
}

void MainWindow::onTick() { form_->tick(); }

platform::TickNeed MainWindow::tickNeed() { return form_->tickNeed(); }

void MainWindow::wakeTicks() {
    if (tickThread_) tickThread_->wake();
}

void MainWindow::setBar(std::int32_t progress) { progressBar->setValue(progress); }

void MainWindow::setTitle(const std::string& title) { setWindowTitle(qs(title)); }

void MainWindow::enableButton(ui::FormButton button, bool enabled) {
    (button == ui::FormButton::Start ? startButton : cancelButton)->setEnabled(enabled);
}

void MainWindow::checkItem(int item, bool checked) { menuItems_[static_cast<std::size_t>(item)]->setChecked(checked); }

void MainWindow::onComMenuChoice(QAction* sender) {
    const auto it = std::find(menuItems_.begin(), menuItems_.end(), sender);
    if (it != menuItems_.end()) form_->portItemChosen(static_cast<int>(it - menuItems_.begin()));
}

void MainWindow::onStartClick() { form_->startClicked(); }
void MainWindow::onCancelClick() { form_->cancelClicked(); }
void MainWindow::onExitClick() { form_->exitClicked(); }

void MainWindow::requestQuit() { form_->requestQuit(); }

void MainWindow::quit() {
    if (tickThread_) tickThread_->requestStop();
    if (setup_.quit)
        setup_.quit();
    else
        QCoreApplication::exit(0);  // leaves every running loop, a tick's box included
}

void MainWindow::closeBoxes() { closeQtMessageBoxes(); }

bool MainWindow::savePicture(const ui::Shot& shot) {
    QPixmap picture;
    if (!shot.portDialog) {
        picture = grab();
    } else {
        // Opened as "More..." would, shown without its modal loop, and closed again.
        QDialog* dialog = buildPortDialog();
        dialog->show();
        picture = dialog->grab();
        dialog->reject();
    }
    return picture.save(QString::fromLocal8Bit(shot.file.c_str()), "PNG");
}

void MainWindow::closeEvent(QCloseEvent* event) {
    form_->requestQuit();
    event->accept();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    if (!handleWindowKey(event, actions_)) QMainWindow::keyPressEvent(event);
}

}  // namespace app
