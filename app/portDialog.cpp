// The COM port dialog, built in code each time "More..." is chosen: every
// size and position comes from text measured in the dialog's own font
// (ui/geometry), and the typed number is checked against the
// environment's port range before it is stored. A read-only line under the
// field names the device the typed number leads to, as it is typed.
#include <algorithm>

#include <QDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "app/formHelpers.h"
#include "app/mainWindow.h"
#include "platform/messageBox.h"
#include "text/textStore.h"

namespace {

using app::place;
using app::qs;

ui::Rect rectOf(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// The frame the window system put around a window on screen; none before.
QMargins frameOf(const QWidget* w) {
    if (!w->isVisible()) return {};
    const QRect inner = w->geometry(), outer = w->frameGeometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

// A window's outer rectangle: where it is and how big it is with its frame.
// A dialog not yet on screen has no frame of its own yet; it will get one
// like its owner's, and placing it by its client size alone would put it
// half a title bar low.
ui::Rect outerRect(const QWidget* w) {
    QMargins m = frameOf(w);
    if (!w->isVisible() && w->parentWidget()) m = frameOf(w->parentWidget()->window());
    return {w->x(), w->y(), w->width() + m.left() + m.right(), w->height() + m.top() + m.bottom()};
}

// The field's height sample: "255WW" and two double-byte characters of the
// Japanese code page (90 DD 92 E8 in Shift-JIS), the height of one line.
const QString& fieldHeightSample() {
    static const QString s = QStringLiteral("255WW") + QString::fromUtf8("\xE8\xA8\xAD\xE5\xAE\x9A");
    return s;
}

// Marks a dialog busy for as long as a scope that uses it runs.
class BusyDialog {
public:
    BusyDialog(std::vector<QDialog*>& busy, QDialog* dialog) : busy_(busy) { busy_.push_back(dialog); }
    ~BusyDialog() { busy_.pop_back(); }
    BusyDialog(const BusyDialog&) = delete;
    BusyDialog& operator=(const BusyDialog&) = delete;

private:
    std::vector<QDialog*>& busy_;
};

}  // namespace

namespace app {

QDialog* MainWindow::buildPortDialog() {
    // Only the last dialog is kept. An earlier one that is still in use
    // (closed, but its range box or loop not yet unwound) is left hidden
    // and goes with a later build or with the window.
    for (QDialog* old : findChildren<QDialog*>(QStringLiteral("PortDialog"), Qt::FindDirectChildrenOnly))
        if (std::find(busyDialogs_.begin(), busyDialogs_.end(), old) == busyDialogs_.end()) delete old;
    portDialog_ = nullptr;
    portEdit_ = nullptr;
    portDevice_ = nullptr;

    auto* dlg = new QDialog(this, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                      Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                                      Qt::MSWindowsFixedSizeDialogHint);
    dlg->setObjectName(QStringLiteral("PortDialog"));
    dlg->setWindowTitle(qs(text_.getText("GI_AppInd_Opt_ComSel_Caption", 0)));

    // Sizes come from text measured in the dialog's own (default) font.
    const QFontMetrics fm(dlg->font());
    auto TW = [&](const QString& s) { return fm.horizontalAdvance(s); };
    auto TH = [&](const QString&) { return fm.height(); };

    const QString notice = qs(text_.getText("GI_AppInd_Opt_ComSel_Notice", 0));
    const QString okCaption = qs(text_.getText("GI_AppInd_Opt_ComSel_Buttons", 0));
    const QString cancelCaption = qs(text_.getText("GI_AppInd_Opt_ComSel_Buttons", 1));
    ui::DialogMetrics m;
    m.hW = TH(QStringLiteral("W"));
    m.wWW = TW(QStringLiteral("WW"));
    m.wField = TW(QStringLiteral("255WWWW"));
    m.hFieldSample = TH(fieldHeightSample());
    m.hFieldBorder = ui::autoSizeEditBorder(1);
    m.wNotice = TW(notice);
    m.hNotice = TH(notice);
    m.wButton = TW(qs(text_.getText("GI_AppInd_Opt_ComSel_SizeOfButtons", 0)));
    m.hOkCaption = TH(okCaption);
    m.hDeviceLine = fm.height();
    const ui::DialogLayout d = ui::layoutPortDialog(m);

    auto* label = new QLabel(dlg);
    label->setObjectName(QStringLiteral("Notice"));
    label->setTextFormat(Qt::PlainText);  // an "&" shows as itself
    label->setText(notice);
    place(label, d.notice);

    auto* edit = new QLineEdit(dlg);
    edit->setObjectName(QStringLiteral("PortEdit"));
    edit->setText(qs(form_->portDialogText()));
    edit->setMaxLength(4);
    edit->setAttribute(Qt::WA_InputMethodEnabled, false);  // digits only: no input method editor
    place(edit, d.field);

    auto* device = new QLabel(dlg);
    device->setObjectName(QStringLiteral("PortDevice"));
    device->setTextFormat(Qt::PlainText);
    device->setFocusPolicy(Qt::NoFocus);
    place(device, d.deviceLine);

    auto* ok = new QPushButton(okCaption, dlg);
    ok->setObjectName(QStringLiteral("PortOk"));
    auto* cancel = new QPushButton(cancelCaption, dlg);
    cancel->setObjectName(QStringLiteral("PortCancel"));
    place(cancel, d.cancel);
    place(ok, d.ok);
    ok->setDefault(true);  // Enter; Esc closes the dialog like Cancel
    connect(ok, &QPushButton::clicked, this, [this] { onPortDialogOk(); });
    connect(cancel, &QPushButton::clicked, this, [this] { onPortDialogCancel(); });

    dlg->setFixedSize(d.clientWidth, d.clientHeight);
    placeDialog(dlg, this);

    portDialog_ = dlg;
    portEdit_ = edit;
    portDevice_ = device;
    connect(edit, &QLineEdit::textChanged, device, [this] { updatePortDeviceLine(); });
    updatePortDeviceLine();
    return dlg;
}

void MainWindow::updatePortDeviceLine() {
    if (!portEdit_ || !portDevice_) return;
    const std::string line = form_->portDialogLine(portEdit_->text().toLocal8Bit().toStdString());
    // A long by-id name is cut in its middle to the dialog's width; the
    // tooltip keeps all of it.
    const QString full = qs(line);
    portDevice_->setText(portDevice_->fontMetrics().elidedText(full, Qt::ElideMiddle, portDevice_->width()));
    portDevice_->setToolTip(full);
}

void MainWindow::showPortDialog() {
    QDialog* dlg = buildPortDialog();
    portEdit_->setFocus();
    portEdit_->selectAll();
    const BusyDialog busy(busyDialogs_, dlg);
    dlg->exec();
}

void MainWindow::placeDialog(QWidget* dialog, QWidget* mainWindow) {
    const ui::Rect r = ui::centreOver(outerRect(dialog), outerRect(mainWindow));
    dialog->move(r.left, r.top);
    fitDialogToWorkArea(dialog);
}

void MainWindow::fitDialogToWorkArea(QWidget* dialog) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const ui::Rect r = ui::fitToWorkArea(outerRect(dialog), rectOf(screen->availableGeometry()));
    dialog->move(r.left, r.top);
}

void MainWindow::onPortDialogOk() {
    if (!portDialog_ || !portEdit_) return;
    // The box's loop serves other events; a newer dialog may be built
    // meanwhile, so keep to this one.
    QDialog* dialog = portDialog_;
    QLineEdit* edit = portEdit_;
    if (!form_->portDialogOk(edit->text().toLocal8Bit().toStdString())) {
        edit->setFocus();
        return;
    }
    dialog->accept();
}

void MainWindow::showBox(const platform::MessageBoxRequest& box) {
    // An engine error's box or the port dialog's range box. Its loop serves
    // other events meanwhile: an open port dialog must outlive it.
    const BusyDialog busy(busyDialogs_, portDialog_);
    platform::showMessageBox(box);
}

void MainWindow::onPortDialogCancel() {
    if (portDialog_) portDialog_->reject();
}

}  // namespace app
