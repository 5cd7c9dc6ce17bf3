#include "app/gangWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>

#include "app/appIcon.h"
#include "app/formHelpers.h"
#include "app/windowInput.h"
#include "seq/states.h"
#include "text/textStore.h"

namespace app {

namespace {

// What the log keeps when the rows need the room: ten lines.
constexpr int kMinLogLines = 10;

}  // namespace

GangWindow::GangWindow(shell::Environment& env, text::TextStore& text, const ui::FormNumbers& numbers,
                       std::vector<std::int32_t> ports, Setup setup)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      setup_(std::move(setup)),
      ports_(ports.size()) {
    setObjectName(QStringLiteral("GangForm"));
    setWindowIcon(QIcon(QPixmap::fromImage(paintAppIcon(64))));
    setWindowTitle(qs(text.getText("Sys_AppTitle", 0)));

    QFont font = this->font();
    font.setFamily(qs(numbers.faceName));
    if (numbers.fontSize > 0) font.setPointSize(numbers.fontSize);
    setFont(font);
    const QFontMetrics fm(font);
    lineHeight_ = fm.height();
    labelWidth_ = fm.horizontalAdvance(QStringLiteral("COM256")) + 4;

    const WindowFrame frame = makeWindowFrame(this);
    client_ = frame.client;
    outerPanel = frame.outerPanel;
    mainPanel = frame.mainPanel;

    rowArea_ = new QScrollArea(mainPanel);
    rowArea_->setObjectName(QStringLiteral("Rows"));
    rowArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rowArea_->setFocusPolicy(Qt::NoFocus);
    rowArea_->setFrameShape(QFrame::NoFrame);
    rowArea_->setWidgetResizable(true);
    rowsWidget_ = new QWidget;
    rowsWidget_->installEventFilter(this);
    for (std::size_t i = 0; i < ports_; ++i) {
        Row r;
        r.widget = new QWidget(rowsWidget_);
        r.widget->setAutoFillBackground(true);
        r.widget->installEventFilter(this);
        r.label = new QLabel(r.widget);
        r.label->setTextFormat(Qt::PlainText);
        r.bar = new QProgressBar(r.widget);
        r.bar->setRange(0, seq::kProgressFull);
        r.bar->setValue(0);
        r.bar->setTextVisible(false);
        r.line = new QLabel(r.widget);
        r.line->setTextFormat(Qt::PlainText);
        for (QWidget* w : {static_cast<QWidget*>(r.label), static_cast<QWidget*>(r.bar), static_cast<QWidget*>(r.line)})
            w->setAttribute(Qt::WA_TransparentForMouseEvents);  // a click selects the row
        rows_.push_back(r);
    }
    rowArea_->setWidget(rowsWidget_);

    summary_ = new QLabel(mainPanel);
    summary_->setObjectName(QStringLiteral("Summary"));
    summary_->setTextFormat(Qt::PlainText);
    logEdit = new QPlainTextEdit(mainPanel);
    logEdit->setObjectName(QStringLiteral("logEdit"));
    setUpLog(logEdit);

    startButton = new QPushButton(qs(text.getText("App_ButtonCaption", 0)), mainPanel);
    cancelButton = new QPushButton(qs(text.getText("App_ButtonCaption", 1)), mainPanel);
    exitButton = new QPushButton(qs(text.getText("App_ButtonCaption", 2)), mainPanel);
    actions_ = {[this] { gang_->enterPressed(); }, [this] { gang_->escapePressed(); },
                [this] { gang_->startClicked(); }, [this] { gang_->cancelClicked(); },
                [this] { gang_->exitClicked(); }};
    wireButtons(startButton, cancelButton, exitButton, actions_);

    // Sized like the main window, a row taller per port, up to the work area.
    int maxHeight = 1 << 20;
    if (QScreen* screen = QGuiApplication::primaryScreen()) maxHeight = screen->availableGeometry().height();
    const int height = ui::gangClientHeight(numbers.height, lineHeight_, static_cast<int>(ports_), maxHeight);
    setFixedSize(numbers.width, height);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->availableGeometry();
        const ui::Point p = ui::formPosition(s.width(), s.height(), numbers.width, height);
        move(s.x() + p.x, s.y() + std::max(0, p.y));
    }

    ui::GangFormView& view = *this;
    gang_ = std::make_unique<ui::GangForm>(view, env, text, std::move(ports), setup_);
    // The layout of the whole client area from the start: Qt gives the
    // central widget its size only once the window is shown.
    client_->resize(size());
    applyLayout();
    markSelected();
}

// Reset explicitly so that the controller goes while the other members and the child widgets still
// exist.
GangWindow::~GangWindow() { gang_.reset(); }  // stops the heartbeat thread, closes every port

void GangWindow::applyLayout() {
    const ui::GangLayout g = ui::layoutGangForm(client_->width(), client_->height(), lineHeight_, labelWidth_,
                                                static_cast<int>(ports_), kMinLogLines * lineHeight_);
    place(outerPanel, g.outerPanel);
    place(mainPanel, g.mainPanel);
    place(rowArea_, g.rows);
    rowsWidget_->setMinimumHeight(g.rowsHeight);
    layOutRows();
    place(summary_, g.summary);
    place(logEdit, g.log);
    place(startButton, g.buttonStart);
    place(cancelButton, g.buttonCancel);
    place(exitButton, g.buttonExit);
}

void GangWindow::layOutRows() {
    // The rows as wide as the viewport leaves them (less a scroll bar, when
    // they scroll).
    const int inner = rowsWidget_->width();
    // The function expects the width of a whole form, so the row width goes in with 38 added: 400
    // is passed as 438. Only the row height and the three row parts are used from this result.
    const ui::GangLayout r = ui::layoutGangForm(inner + 38, client_->height(), lineHeight_, labelWidth_,
                                                static_cast<int>(ports_), kMinLogLines * lineHeight_);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // Rows are stacked without gaps: at a height of 20, row 3 starts at y 60. The parts are
        // placed relative to their own row, so one set of rectangles serves all of them.
        rows_[i].widget->setGeometry(0, static_cast<int>(i) * r.rowHeight, inner, r.rowHeight);
        place(rows_[i].label, r.rowLabel);
        place(rows_[i].bar, r.rowBar);
        place(rows_[i].line, r.rowLine);
    }
}

// Goes over every row, so the previously selected one is reset without having to be remembered.
// Needs gang_ to exist.
void GangWindow::markSelected() {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        rows_[i].widget->setBackgroundRole(i == gang_->selected() ? QPalette::Highlight : QPalette::Base);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        QPalette p = rows_[i].label->palette();
        const bool sel = i == gang_->selected();
        p.setColor(QPalette::WindowText, palette().color(sel ? QPalette::HighlightedText : QPalette::Text));
        rows_[i].label->setPalette(p);
    }
}

bool GangWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == client_ && event->type() == QEvent::Resize) applyLayout();
    if (watched == rowsWidget_ && event->type() == QEvent::Resize) layOutRows();
    // The labels and bars let mouse events through, so a press on them arrives here as one on the
    // row's widget. Returning true ends its handling.
    if (event->type() == QEvent::MouseButtonPress)
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (watched == rows_[i].widget) {
                gang_->select(i);
                markSelected();
                return true;
            }
    return QMainWindow::eventFilter(watched, event);
}

void GangWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A window can be shown repeatedly, for example after being hidden; the thread and the timer
    // are started only the first time.
    if (shown_) return;
    shown_ = true;
    if (setup_.startThread) gang_->startThread();
    QTimer::singleShot(100, this, [this] {
        // Set before present(), so that this very pass already finds the window settled.
        settled_ = true;
        gang_->present();  // a scripted run waits for the settled window
    });
}

void GangWindow::setTitle(const std::string& title) { setWindowTitle(qs(title)); }

void GangWindow::enableButton(ui::FormButton button, bool enabled) {
    (button == ui::FormButton::Start ? startButton : cancelButton)->setEnabled(enabled);
}

void GangWindow::setRow(std::size_t index, const ui::GangRow& row, unsigned parts) {
    Row& r = rows_.at(index);
    if (parts & ui::kRowLabel) {
        r.label->setText(qs(row.label));
        r.widget->setToolTip(qs(row.device));
    }
    if (parts & ui::kRowProgress) r.bar->setValue(row.progress);
    if (parts & ui::kRowLine) {
        r.line->setText(qs(row.line));
        // An error in the error's colour; a style sheet is costly to apply,
        // so only when the tone changes.
        const bool failed = row.tone == ui::GangRow::Tone::Failed;
        if (failed != r.failed || !r.styled) {
            r.line->setStyleSheet(failed ? QStringLiteral("color: #c00000") : QString());
            r.failed = failed;
            r.styled = true;
        }
    }
}

void GangWindow::setLog(const std::string& text) {
    logEdit->setPlainText(qs(text));
    logEdit->moveCursor(QTextCursor::End);
    logEdit->ensureCursorVisible();
}

void GangWindow::setSummary(const std::string& text) { summary_->setText(qs(text)); }

void GangWindow::requestPresent() {
    // From the heartbeat thread: one queued call onto this window's thread.
    QMetaObject::invokeMethod(this, "presentNow", Qt::QueuedConnection);
}

void GangWindow::presentNow() {
    if (gang_) gang_->present();
}

void GangWindow::quit() {
    // Neither the thread nor the controller is torn down here, since the controller may be the
    // caller; the destructor does that later.
    if (setup_.quit)
        setup_.quit();
    else
        QCoreApplication::exit(0);
}

bool GangWindow::savePicture(const ui::Shot& shot) {
    // Grabs the client area without the window frame. The format is PNG whatever the file's
    // extension, and false reports a failed save.
    return grab().save(QString::fromLocal8Bit(shot.file.c_str()), "PNG");
}

void GangWindow::closeEvent(QCloseEvent* event) {
    // The controller hears of the closing first; the event is then accepted whatever it decides.
    gang_->requestQuit();
    event->accept();
}

void GangWindow::keyPressEvent(QKeyEvent* event) {
    if (!handleWindowKey(event, actions_)) QMainWindow::keyPressEvent(event);
}

}  // namespace app
