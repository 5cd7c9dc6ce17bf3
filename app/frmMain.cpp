#include "app/frmMain.h"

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
#include "app/qtTimerHost.h"
#include "app/thrProg.h"
#include "platform/message_box.h"
#include "platform/timer.h"
#include "seq/clsMainSeq.h"
#include "seq/states.h"
#include "text/clsGTex.h"
#include "ui/menuList.h"

namespace {

using app::place;
using app::qs;

}  // namespace

TForm1::TForm1(clsEnviron& env, clsGTex& text, const ui::FormNumbers& numbers, Setup setup)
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
    FMainMenu = menuBar();
    for (std::size_t i = 0; i < FMenuItems.size(); ++i) {
        QAction* a = new QAction(QStringLiteral("---"), this);
        connect(a, &QAction::triggered, this, [this, a] { Button1Click(a); });
        FMenuItems[i] = a;
    }

    // 6. Layout, from the client area below the menu bar.
    applyLayout(client_->width(), client_->height());
    Button_Start->setText(qs(text_.getText("App_ButtonCaption", 0)));
    Button_Cancel->setText(qs(text_.getText("App_ButtonCaption", 1)));
    Button_Exit->setText(qs(text_.getText("App_ButtonCaption", 2)));

    // 7. Start-up text and 8. engine: the controller's writer writes the one
    // and makes the other.
    log_ = std::make_unique<app::MemoLogView>(*Memo1);
    ui::FormView& view = *this;
    form_ = std::make_unique<ui::Form>(view, *log_, env, text_, setup_);
    BuildMenu();

    // 9. Fonts.
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(Memo1), static_cast<QWidget*>(Button_Start),
                       static_cast<QWidget*>(Button_Cancel), static_cast<QWidget*>(Button_Exit)})
        SetControlFont(w, numbers.charSet, numbers.faceName, numbers.fontSize);
    // The menu bar follows the window's font and may have changed height.
    fitOuterSize();

    // 10. Tick thread.
    if (setup_.startTickThread) {
        FTickThread = std::make_unique<thrProg>(this, [this] {
            Timer1Timer();
            return tickNeed();
        });
        // The pump moves queued bytes onto the wire between ticks, which the
        // sleeping tick thread cannot know of: each of its events wakes it.
        pumpHost_ = dynamic_cast<app::QtTimerHost*>(setup_.timerHost ? setup_.timerHost
                                                                    : &platform::defaultTimerHost());
        if (pumpHost_) pumpHost_->setAfterFire([this] { wakeTicks(); });
    }
}

TForm1::~TForm1() {
    if (pumpHost_) pumpHost_->setAfterFire({});
    // A tick that is still queued finds the window closing and does nothing.
    form_->setAfterTick({});
    form_->stopTicks();
    if (FTickThread) {
        FTickThread->stopAndWait();
        FTickThread.reset();
    }
    form_.reset();  // closes the port
    log_.reset();
}

void TForm1::createControls() {
    setObjectName(QStringLiteral("Form1"));
    setWindowIcon(QIcon(QPixmap::fromImage(app::paintAppIcon(64))));

    client_ = new QWidget(this);
    client_->setBackgroundRole(QPalette::Button);
    client_->setAutoFillBackground(true);
    client_->installEventFilter(this);
    setCentralWidget(client_);

    Panel1 = new QFrame(client_);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(3);

    Panel_Main = new QFrame(client_);
    Panel_Main->setObjectName(QStringLiteral("Panel_Main"));
    Panel_Main->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel_Main->setLineWidth(3);

    ProgressBar1 = new QProgressBar(Panel_Main);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, seq::kProgressFull);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);

    Button_Start = new QPushButton(Panel_Main);
    Button_Start->setObjectName(QStringLiteral("Button_Start"));
    Button_Cancel = new QPushButton(Panel_Main);
    Button_Cancel->setObjectName(QStringLiteral("Button_Cancel"));
    Button_Exit = new QPushButton(Panel_Main);
    Button_Exit->setObjectName(QStringLiteral("Button_Exit"));
    // Enter is OK's whatever has focus, and Esc is Cancel's (keyPressEvent).
    // No other button takes Enter: while OK is disabled focus moves on to
    // Cancel or Exit, and an operator pressing Enter for the next radio
    // must not end the program.
    for (QPushButton* b : {Button_Start, Button_Cancel, Button_Exit}) b->setAutoDefault(false);
    Button_Start->setDefault(true);
    connect(Button_Start, &QPushButton::clicked, this, [this] { Button_StartClick(); });
    connect(Button_Cancel, &QPushButton::clicked, this, [this] { Button_CancelClick(); });
    connect(Button_Exit, &QPushButton::clicked, this, [this] { Button_ExitClick(); });

    Memo1 = new QPlainTextEdit(Panel_Main);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setFocusPolicy(Qt::ClickFocus);  // not a tab stop
    Memo1->setUndoRedoEnabled(false);

    // The bar has its place in the order but takes no focus, like the log.
    ProgressBar1->setFocusPolicy(Qt::TabFocus);  // Qt orders focusable widgets only
    setTabOrder(Button_Start, Button_Cancel);
    setTabOrder(Button_Cancel, Button_Exit);
    setTabOrder(Button_Exit, ProgressBar1);
    ProgressBar1->setFocusPolicy(Qt::NoFocus);
}

void TForm1::fitOuterSize() {
    // The text gives the outer size; the frame belongs to the window system
    // and is known once the window is on screen (none offscreen).
    const QMargins m = frameGeometry().size() == geometry().size() ? QMargins() : QMargins(
        geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
        frameGeometry().right() - geometry().right(), frameGeometry().bottom() - geometry().bottom());
    setFixedSize(formSize_.width() - m.left() - m.right(), formSize_.height() - m.top() - m.bottom());
}

void TForm1::showEvent(QShowEvent* event) {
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

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == client_ && event->type() == QEvent::Resize) applyLayout(client_->width(), client_->height());
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::applyLayout(int width, int height) {
    const ui::FormLayout f = ui::layoutForm(width, height);
    place(Panel1, f.panel1);
    place(Panel_Main, f.panelMain);
    place(ProgressBar1, f.progressBar);
    place(Button_Start, f.buttonStart);
    place(Button_Cancel, f.buttonCancel);
    place(Button_Exit, f.buttonExit);
    place(Memo1, f.memo);
}

void TForm1::SetControlFont(QWidget* control, std::int32_t charSet, const std::string& faceName, std::int32_t size) {
    // Qt fonts carry no character set: text is Unicode, so the setting is
    // read (and must convert) but changes nothing.
    (void)charSet;
    QFont f = control->font();
    f.setFamily(qs(faceName));
    if (size > 0) f.setPointSize(size);
    control->setFont(f);
}

void TForm1::BuildMenu() {
    const auto entries = ui::parseMenuList(
        [this](int n) { return text_.getText("App_MenuList", n); }, static_cast<int>(FMenuItems.size()));
    std::vector<QMenu*> submenus(FMenuItems.size(), nullptr);
    for (std::size_t n = 0; n < entries.size(); ++n) {
        const ui::MenuEntry& e = entries[n];
        QAction* item = FMenuItems[n];
        item->setText(qs(e.caption));
        if (e.parent < 0) {
            FMainMenu->addAction(item);
            continue;
        }
        const auto p = static_cast<std::size_t>(e.parent);
        if (!submenus[p]) {
            submenus[p] = new QMenu(this);
            FMenuItems[p]->setMenu(submenus[p]);
        }
        submenus[p]->addAction(item);
    }
    // The File entry and everything under it stay hidden.
    std::vector<bool> hidden(entries.size(), false);
    for (std::size_t n = 0; n < entries.size(); ++n) {
        hidden[n] = n == 0 || (entries[n].parent >= 0 && hidden[static_cast<std::size_t>(entries[n].parent)]);
        if (hidden[n]) FMenuItems[n]->setVisible(false);
    }
    for (int i = ui::kFirstComItem; i <= ui::kMoreItem; ++i) FMenuItems[static_cast<std::size_t>(i)]->setCheckable(true);

    // The COM entries say which device they are whenever their menu opens:
    // cables come and go while the window is open.
    for (int i = ui::kFirstComItem; i <= ui::kMoreItem; ++i)
        for (QObject* o : FMenuItems[static_cast<std::size_t>(i)]->associatedObjects())
            if (auto* menu = qobject_cast<QMenu*>(o); menu && !menu->toolTipsVisible()) {
                menu->setToolTipsVisible(true);
                connect(menu, &QMenu::aboutToShow, this, [this] { form_->refreshPortTips(); });
            }
    form_->refreshPortTips();
}

void TForm1::setItemTip(int item, const std::string& tip, bool absent) {
    QAction* a = FMenuItems[static_cast<std::size_t>(item)];
    a->setToolTip(qs(tip));
    // The caption stays as the text has it; an absent device shows in
    // italics instead.
    QFont f = a->font();
    f.setItalic(absent);
    a->setFont(f);
}

void TForm1::Timer1Timer() { form_->tick(); }

platform::TickNeed TForm1::tickNeed() { return form_->tickNeed(); }

void TForm1::wakeTicks() {
    if (FTickThread) FTickThread->wake();
}

void TForm1::setBar(std::int32_t progress) { ProgressBar1->setValue(progress); }

void TForm1::setTitle(const std::string& title) { setWindowTitle(qs(title)); }

void TForm1::enableButton(ui::FormButton button, bool enabled) {
    (button == ui::FormButton::Start ? Button_Start : Button_Cancel)->setEnabled(enabled);
}

void TForm1::checkItem(int item, bool checked) { FMenuItems[static_cast<std::size_t>(item)]->setChecked(checked); }

void TForm1::Button1Click(QAction* sender) {
    const auto it = std::find(FMenuItems.begin(), FMenuItems.end(), sender);
    if (it != FMenuItems.end()) form_->portItemChosen(static_cast<int>(it - FMenuItems.begin()));
}

void TForm1::Button_StartClick() { form_->startClicked(); }
void TForm1::Button_CancelClick() { form_->cancelClicked(); }
void TForm1::Button_ExitClick() { form_->exitClicked(); }

void TForm1::requestQuit() { form_->requestQuit(); }

void TForm1::quit() {
    if (FTickThread) FTickThread->requestStop();
    if (setup_.quit)
        setup_.quit();
    else
        QCoreApplication::exit(0);  // leaves every running loop, a tick's box included
}

bool TForm1::savePicture(const ui::Shot& shot) {
    QPixmap picture;
    if (!shot.portDialog) {
        picture = grab();
    } else {
        // Opened as "More..." would, shown without its modal loop, and closed again.
        QDialog* dialog = BuildPortDialog();
        dialog->show();
        picture = dialog->grab();
        dialog->reject();
    }
    return picture.save(QString::fromLocal8Bit(shot.file.c_str()), "PNG");
}

void TForm1::closeEvent(QCloseEvent* event) {
    form_->requestQuit();
    event->accept();
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: form_->enterPressed(); return;
        case Qt::Key_Escape: form_->escapePressed(); return;
        default: QMainWindow::keyPressEvent(event);
    }
}
