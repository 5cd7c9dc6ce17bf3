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
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "app/appIcon.h"
#include "app/formHelpers.h"
#include "app/memoLogView.h"
#include "ui/menuList.h"
#include "app/qtTimerHost.h"
#include "app/thrProg.h"
#include "platform/message_box.h"
#include "platform/timer.h"
#include "seq/clsMainSeq.h"
#include "shell/clsEnviron.h"
#include "shell/statusDisplay.h"
#include "shell/writer.h"
#include "text/clsGTex.h"
#include "ui/tickLoop.h"

namespace {

using app::place;
using app::qs;

}  // namespace

TForm1::TForm1(clsEnviron& env, clsGTex& text, Setup setup)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      env_(env),
      text_(text),
      setup_(std::move(setup)) {
    // 1. Window and controls.
    createControls();

    // 2. Size: outer size, frame and menu bar included.
    formSize_ = QSize(numberAt("Sys_Form_Size", 0), numberAt("Sys_Form_Size", 1));
    fitOuterSize();

    // 3. Position on the whole primary screen.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        const ui::Point p = ui::formPosition(s.width(), s.height(), formSize_.width(), formSize_.height());
        move(s.x() + p.x, s.y() + p.y);
    }

    // 4. Title.
    FTitle = text_.getText("Sys_AppTitle", 0);
    shownTitle_ = FTitle;
    setWindowTitle(qs(FTitle));

    // 5. Menu.
    FMainMenu = menuBar();
    for (std::size_t i = 0; i < FMenuItems.size(); ++i) {
        QAction* a = new QAction(QStringLiteral("---"), this);
        connect(a, &QAction::triggered, this, [this, a] { Button1Click(a); });
        FMenuItems[i] = a;
    }
    BuildMenu();

    // 6. Layout, from the client area below the menu bar.
    applyLayout(client_->width(), client_->height());
    Button_Start->setText(qs(text_.getText("App_ButtonCaption", 0)));
    Button_Cancel->setText(qs(text_.getText("App_ButtonCaption", 1)));
    Button_Exit->setText(qs(text_.getText("App_ButtonCaption", 2)));

    // 7. Start-up text and 8. engine: the writer writes the one and makes
    // the other.
    log_ = std::make_unique<app::MemoLogView>(*Memo1);
    shell::Writer::Setup writer;
    if (setup_.portOpener) {
        writer.ports = setup_.portOpener;
    } else {
        shell::PortPlan plan;  // nothing in it can fail
        plan.settingsPath = env_.settingsPath();
        shell::PortProblem unused;
        writer.ports = shell::makePortOpener(plan, unused);
    }
    writer.portNumber = [this] { return env_.portNumber(); };
    writer.timerHost = setup_.timerHost;
    shell::Writer::Events events;
    events.onExitRequested = [this] { requestQuit(); };
    events.onOpenFailureExplained = setup_.onOpenFailureNote;
    events.onNextTickChanged = [this] { wakeTicks(); };
    writer.portPlan = portPlan();
    writer.portSurvey = &portSurvey();
    if (!env_.portSettingProblem().empty()) writer.notes.push_back(env_.portSettingProblem());
    FWriter = std::make_unique<shell::Writer>(text_, *log_, std::move(writer), std::move(events));

    // 9. Fonts.
    const std::int32_t charSet = numberAt("Sys_Font_CharSet", 0);
    const std::string face = text_.getText("Sys_Font_Name", 0);
    const std::int32_t size = numberAt("Sys_Font_Size", 0);
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(Memo1), static_cast<QWidget*>(Button_Start),
                       static_cast<QWidget*>(Button_Cancel), static_cast<QWidget*>(Button_Exit)})
        SetControlFont(w, charSet, face, size);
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
    closing_ = true;
    if (pumpHost_) pumpHost_->setAfterFire({});
    if (FTickThread) {
        FTickThread->stopAndWait();
        FTickThread.reset();
    }
    FWriter.reset();  // closes the port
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

std::int32_t TForm1::numberAt(const char* key, std::int32_t line) {
    const std::string t = text_.getText(key, line);
    const auto n = ui::decimalNumber(t);
    if (!n) throw ConversionError("'" + t + "' is not a valid integer value");
    return *n;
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
    for (int i = 4; i <= 8; ++i) FMenuItems[static_cast<std::size_t>(i)]->setCheckable(true);

    // The COM entries say which device they are whenever their menu opens:
    // cables come and go while the window is open.
    for (int i = 4; i <= 8; ++i)
        for (QObject* o : FMenuItems[static_cast<std::size_t>(i)]->associatedObjects())
            if (auto* menu = qobject_cast<QMenu*>(o); menu && !menu->toolTipsVisible()) {
                menu->setToolTipsVisible(true);
                connect(menu, &QMenu::aboutToShow, this, [this] { UpdatePortDevices(); });
            }
    UpdatePortDevices();
}

shell::PortPlan TForm1::portPlan() const {
    shell::PortPlan plan = setup_.portPlan;
    plan.settingsPath = env_.settingsPath();  // the window always reads its own
    return plan;
}

const platform::PortSurvey& TForm1::portSurvey() const {
    return setup_.portSurvey ? *setup_.portSurvey : platform::systemPortSurvey();
}

void TForm1::UpdatePortDevices() {
    const shell::PortPlan plan = portPlan();
    auto mark = [](QAction* a, const shell::PortDevice& d, const std::string& tip) {
        a->setToolTip(qs(tip));
        // The caption stays as the text has it; an absent device shows in
        // italics instead.
        QFont f = a->font();
        f.setItalic(!d.path.empty() && !d.present);
        a->setFont(f);
    };
    for (int i = 4; i <= 7; ++i) {
        const shell::PortDevice d = shell::lookUpPort(env_.portMin() + i - 4, plan, portSurvey());
        mark(FMenuItems[static_cast<std::size_t>(i)], d, shell::portDeviceLine(d));
    }
    // "More..." stands for the chosen port when the entries above do not.
    const std::int32_t port = env_.portNumber();
    const shell::PortDevice more =
        port > env_.portMin() + 3 ? shell::lookUpPort(port, plan, portSurvey()) : shell::PortDevice{};
    mark(FMenuItems[8], more, shell::morePortsTip(more));
}

clsMainSeq& TForm1::engine() { return FWriter->engine(); }
StatusDisplay& TForm1::status() { return FWriter->display(); }

std::int32_t TForm1::lastState() const { return FWriter->display().lastState(); }

void TForm1::Timer1Timer() {
    // A tick never runs inside another (a nested hand-over would need the
    // tick thread, which waits on the running tick), nor once closing.
    if (inTick_ || closing_) return;
    inTick_ = true;
    FWriter->display().updateStatus();
    if (!closing_) {  // the program may have been ended from the error box
        FWriter->display().trimLog();
        refreshControls();
    }
    inTick_ = false;
    if (afterTick_ && !closing_) afterTick_();
}

platform::TickNeed TForm1::tickNeed() { return ui::windowTickNeed(engine(), closing_); }

void TForm1::wakeTicks() {
    if (FTickThread) FTickThread->wake();
}

void TForm1::showProgress(std::int32_t progress) {
    if (ProgressBar1->value() != progress) ProgressBar1->setValue(progress);
    // The title follows the bar as it now reads.
    std::string t = FWriter->display().titleFor(ProgressBar1->value());
    if (t != shownTitle_) {
        shownTitle_ = std::move(t);
        setWindowTitle(qs(shownTitle_));  // also the task bar's text
    }
}

void TForm1::refreshControls() {
    showProgress(engine().progress());
    UpdatePortChecks();

    const bool canStart = engine().canStart();
    if (Button_Start->isEnabled() != canStart) Button_Start->setEnabled(canStart);
    const bool canCancel = engine().canCancel();
    if (Button_Cancel->isEnabled() != canCancel) Button_Cancel->setEnabled(canCancel);
}

void TForm1::UpdatePortChecks() {
    const int m = StatusDisplay::checkedPortItem(env_.portNumber());
    for (int i = 4; i <= 8; ++i) {
        QAction* a = FMenuItems[static_cast<std::size_t>(i)];
        if (a->isChecked() != (i == m)) a->setChecked(i == m);
    }
}

void TForm1::Button1Click(QAction* sender) {
    int i = -1;
    for (std::size_t k = 0; k < FMenuItems.size(); ++k)
        if (FMenuItems[k] == sender) {
            i = static_cast<int>(k);
            break;
        }
    if (i >= 4 && i <= 7) {
        if (engine().canStart()) env_.setPortNumber(env_.portMin() + i - 4);
    } else if (i == 8) {
        ShowPortDialog();
    }
    // A checkable item toggles itself when clicked; put the marks back.
    UpdatePortChecks();
    FWriter->portChosen();
}

void TForm1::Button_StartClick() { FWriter->startClicked(); }
void TForm1::Button_CancelClick() { FWriter->cancelClicked(); }
void TForm1::Button_ExitClick() { requestQuit(); }

void TForm1::requestQuit() {
    if (closing_) return;
    closing_ = true;
    if (FTickThread) FTickThread->requestStop();
    if (setup_.quit)
        setup_.quit();
    else
        QCoreApplication::exit(0);  // leaves every running loop, a tick's box included
}

void TForm1::closeEvent(QCloseEvent* event) {
    requestQuit();
    event->accept();
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: Button_Start->click(); return;  // does nothing while disabled
        case Qt::Key_Escape: Button_Cancel->click(); return;
        default: QMainWindow::keyPressEvent(event);
    }
}
