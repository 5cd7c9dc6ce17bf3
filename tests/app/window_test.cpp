// The Qt view of the window controller on the offscreen platform: its
// controls, layout and fonts, the menu with its tooltips and check marks,
// one whole write through the widgets, the keys wherever the focus is, the
// COM port dialog's widgets, the log's rows, and the tick thread with the
// way the program ends. What the controller decides is tested over a fake
// view in tests/ui.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "app/memoLogView.h"
#include "app/qtMessageBox.h"
#include "shell/statusDisplay.h"
#include "sim/faults.h"
#include "sim/radio.h"
#include "../common/expectedLog.h"
#include "windowFixture.h"

namespace {

using expected::readyBlock;
using expected::startup;

std::string sumLine(app::MainWindow& form) { return expected::sumLine(form.engine()); }

QRect rectOf(const ui::Rect& r) { return QRect(r.left, r.top, r.width, r.height); }

// An opener for a simulated radio that lives as long as the test.
PortOpener simOpener(sim::Radio& radio) {
    return [&radio](std::int32_t) { return PortTarget{radio.connect(), "sim"}; };
}

const std::string kComOpenError =
    "Error \r\nCannot open COM port.\r\n\r\nCheck the following:\r\n\r\n- The COM port settings.";

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void controlsHaveTheirNamesAndFixedProperties() {
        WindowFixture f;
        app::MainWindow& w = *f.form;
        for (const char* name :
             {"outerPanel", "mainPanel", "progressBar", "startButton", "cancelButton", "exitButton", "logEdit"})
            QVERIFY2(w.findChild<QWidget*>(name) != nullptr, name);

        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(w.minimumSize(), w.maximumSize());  // not resizable
        QVERIFY(!w.windowIcon().isNull());

        QCOMPARE(w.outerPanel->frameShadow(), QFrame::Raised);
        QCOMPARE(w.mainPanel->frameShadow(), QFrame::Sunken);
        QCOMPARE(w.outerPanel->lineWidth(), 3);
        QCOMPARE(w.mainPanel->lineWidth(), 3);
        QCOMPARE(w.progressBar->minimum(), 0);
        QCOMPARE(w.progressBar->maximum(), 255);

        QVERIFY(w.logEdit->isReadOnly());
        QCOMPARE(w.logEdit->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(w.logEdit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(!(w.logEdit->focusPolicy() & Qt::TabFocus));
        QVERIFY(w.startButton->isDefault());

        // Parents: the panels on the client area, the rest on mainPanel.
        QCOMPARE(w.outerPanel->parentWidget(), w.centralWidget());
        QCOMPARE(w.mainPanel->parentWidget(), w.centralWidget());
        for (QWidget* c : {static_cast<QWidget*>(w.progressBar), static_cast<QWidget*>(w.startButton),
                           static_cast<QWidget*>(w.cancelButton), static_cast<QWidget*>(w.exitButton),
                           static_cast<QWidget*>(w.logEdit)})
            QCOMPARE(c->parentWidget(), w.mainPanel);

        QCOMPARE(w.startButton->text(), QString("OK"));
        QCOMPARE(w.cancelButton->text(), QString("Cancel"));
        QCOMPARE(w.exitButton->text(), QString("Exit"));
        QCOMPARE(w.windowTitle(), QString("KT-6143R"));
        QCOMPARE(w.lastState(), 40);
        QCOMPARE(w.engine().state(), 1);
    }

    void tabOrderRunsThroughTheButtonsThenTheBar() {
        WindowFixture f;
        app::MainWindow& w = *f.form;
        QCOMPARE(w.startButton->nextInFocusChain(), static_cast<QWidget*>(w.cancelButton));
        QCOMPARE(w.cancelButton->nextInFocusChain(), static_cast<QWidget*>(w.exitButton));
        QCOMPARE(w.exitButton->nextInFocusChain(), static_cast<QWidget*>(w.progressBar));
        // Like the log, the bar is no tab stop: Tab goes round the buttons.
        QCOMPARE(w.progressBar->focusPolicy(), Qt::NoFocus);
    }

    void fontsComeFromTheText() {
        WindowFixture f;
        app::MainWindow& w = *f.form;
        for (QWidget* c :
             {static_cast<QWidget*>(&w), static_cast<QWidget*>(w.logEdit), static_cast<QWidget*>(w.startButton),
              static_cast<QWidget*>(w.cancelButton), static_cast<QWidget*>(w.exitButton)}) {
            QCOMPARE(c->font().family(), QString("Arial"));
            QCOMPARE(c->font().pointSize(), 10);
        }
        // "Arial" is found through the system's substitutes (Liberation Sans
        // on Debian), metric-compatible with it.
        QVERIFY(QFontInfo(w.logEdit->font()).exactMatch() ||
                QFontInfo(w.logEdit->font()).family().contains("Liberation", Qt::CaseInsensitive));
    }

    void sizeAndPositionFollowTheTextAndTheScreen() {
        WindowFixture f;
        app::MainWindow& w = *f.form;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The outer size, frame included: the window itself is smaller by
        // the frame the window system draws.
        QTRY_COMPARE(w.frameGeometry().size(), QSize(560, 400));
        const QSize frame = w.frameGeometry().size() - w.geometry().size();
        QCOMPARE(w.centralWidget()->size(), QSize(560, 400 - w.menuBar()->height()) - frame);
        const QRect s = QGuiApplication::primaryScreen()->geometry();
        const ui::Point p = ui::formPosition(s.width(), s.height(), 560, 400);
        QCOMPARE(w.frameGeometry().topLeft(), QPoint(p.x, p.y));

        // The layout follows the client area it was given.
        const ui::FormLayout l = ui::layoutForm(w.centralWidget()->width(), w.centralWidget()->height());
        QCOMPARE(w.logEdit->geometry(), rectOf(l.log));
        QCOMPARE(w.progressBar->geometry(), rectOf(l.progressBar));
    }

    void layoutOfA554By356ClientArea() {
        WindowFixture f;
        app::MainWindow& w = *f.form;
        w.applyLayout(554, 356);
        QCOMPARE(w.outerPanel->geometry(), QRect(3, 3, 548, 350));
        QCOMPARE(w.mainPanel->geometry(), QRect(9, 9, 536, 338));
        QCOMPARE(w.progressBar->geometry(), QRect(10, 314, 516, 16));
        QCOMPARE(w.startButton->geometry(), QRect(10, 277, 161, 32));
        QCOMPARE(w.cancelButton->geometry(), QRect(187, 277, 161, 32));
        QCOMPARE(w.exitButton->geometry(), QRect(365, 277, 161, 32));
        QCOMPARE(w.logEdit->geometry(), QRect(10, 10, 516, 259));
    }

    void menuOffersTheComPortEntryAlone() {
        WindowFixture f;
        app::MainWindow& w = *f.form;
        QStringList visible;
        for (QAction* a : w.menuBar()->actions())
            if (a->isVisible()) visible << a->text();
        QCOMPARE(visible, QStringList{"&COM Port"});
        QVERIFY(!w.menuItem(0)->isVisible());
        QVERIFY(!w.menuItem(1)->isVisible() && !w.menuItem(2)->isVisible());

        QMenu* com = w.menuItem(3)->menu();
        QVERIFY(com != nullptr);
        QStringList captions;
        for (QAction* a : com->actions()) captions << a->text();
        QCOMPARE(captions, (QStringList{"COM &1", "COM &2", "COM &3", "COM &4", "&More..."}));
        QCOMPARE(w.menuItem(1)->text(), QString("&Open"));
        // Items the list does not need stay "---" and outside the menu.
        QCOMPARE(w.menuItem(9)->text(), QString("---"));
        QVERIFY(w.menuItem(99)->associatedObjects().isEmpty());
    }

    void logThroughStartUp() {
        WindowFixture f;
        app::MainWindow& w = *f.form;
        QCOMPARE(w.log().text(), startup(f.text()));
        QVERIFY(f.toReady());
        QCOMPARE(w.log().text(), startup(f.text()) + sumLine(w) + "\r\n" + readyBlock(1));
        QCOMPARE(w.windowTitle(), QString("KT-6143R"));
        QVERIFY(w.startButton->isEnabled());
        QVERIFY(!w.cancelButton->isEnabled());
        QVERIFY(w.exitButton->isEnabled());
        QVERIFY(f.recorder.boxes.empty());
    }

    void completeWriteIntoTheSimulatedRadio() {
        sim::Radio radio;
        WindowFixture f(simOpener(radio));
        app::MainWindow& w = *f.form;
        QVERIFY(f.toReady());
        const std::string before = w.log().text();

        w.startButton->click();
        QCOMPARE(w.engine().state(), 8);
        bool sawHalf = false, cancelEnabled = false;
        QString halfTitle;
        QVERIFY(f.tickUntil([&] {
            if (w.progressBar->value() >= 128 && !sawHalf) {
                sawHalf = true;
                halfTitle = w.windowTitle();
                cancelEnabled = w.cancelButton->isEnabled() && !w.startButton->isEnabled();
            }
            return w.engine().unitCount() == 1 && w.engine().state() == 7 && w.lastState() == 7;
        }));
        QVERIFY(sawHalf);
        QVERIFY2(halfTitle.endsWith("% - KT-6143R") && halfTitle.size() == 15, qPrintable(halfTitle));
        QVERIFY(cancelEnabled);
        QVERIFY(f.recorder.boxes.empty());

        QCOMPARE(w.log().text(), before +
                                     "COM Open.....[OK]\r\n"
                                     "Connecting.....[OK]\r\n"
                                     "Pre Processing.....[OK]\r\n"
                                     "Writing ROM Data.....[OK]\r\n"
                                     "Disconnecting.....[OK]\r\n"
                                     "\r\n"
                                     "Completed (No.1).\r\n"
                                     "\r\n" +
                                     readyBlock(2));
        // Ready's own step zeroes the progress: the bar reads 255 until then.
        QCOMPARE(w.progressBar->value(), 255);
        f.tick();
        QCOMPARE(w.progressBar->value(), 0);
        QCOMPARE(w.windowTitle(), QString("KT-6143R"));
        QVERIFY(w.startButton->isEnabled());
        QVERIFY(!w.cancelButton->isEnabled());
        // The radio holds the image.
        const auto units = radio.units();
        QVERIFY(!units.empty());
        QCOMPARE(units[0].blocks, static_cast<std::uint32_t>(w.engine().blocksToSend()));
        QCOMPARE(units[0].hostSum, std::optional<std::uint16_t>(w.engine().image().sum(0x00000, 0x3FFFF)));
        QCOMPARE(units[0].flashSum, w.engine().image().sum(0x00000, 0x3FFFF));
        radio.catchUp();
        QVERIFY(radio.violations().empty());
        QVERIFY(units[0].completed);
    }

    // An operator does radio after radio from the keyboard: after a write
    // has completed, been cancelled or failed, Enter starts the next one
    // whatever has focus, never ends the program, and Esc cancels.
    void enterIsOkWhateverHasFocus_data() {
        QTest::addColumn<QString>("ending");
        QTest::newRow("completed") << "completed";
        QTest::newRow("cancelled") << "cancelled";
        QTest::newRow("failed") << "failed";
    }
    void enterIsOkWhateverHasFocus() {
        QFETCH(QString, ending);
        sim::RadioOptions options;
        std::string why;
        QVERIFY(sim::parseFaults(ending == "failed" ? "silent@block:3" : "", options.faults, why));
        sim::Radio radio(options);
        WindowFixture f(simOpener(radio));
        app::MainWindow& w = *f.form;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Keys go where the keyboard would send them: to the focus widget.
        auto press = [&](Qt::Key key) {
            QWidget* focus = w.focusWidget();
            QTest::keyClick(focus ? focus : static_cast<QWidget*>(&w), key);
        };
        QVERIFY(f.toReady());
        w.startButton->setFocus();
        press(Qt::Key_Return);
        QCOMPARE(w.engine().state(), 8);
        if (ending == "cancelled") {
            QVERIFY(f.tickUntil([&] { return w.engine().state() >= 20; }));
            press(Qt::Key_Escape);
            QCOMPARE(w.engine().state(), 3);
        }
        QVERIFY(f.toReady());
        QCOMPARE(w.engine().unitCount(), ending == "completed" ? 1 : 0);
        QCOMPARE(f.recorder.boxes.size(), std::size_t(ending == "failed" ? 1 : 0));
        QCOMPARE(w.log().text().find("* Cancel *") != std::string::npos, ending == "cancelled");
        QVERIFY(w.startButton->isEnabled());

        // Where the write left the focus first (OK was disabled meanwhile),
        // then each other place it can be.
        const std::vector<QWidget*> places = {w.focusWidget(), w.exitButton, w.logEdit, w.startButton};
        for (QWidget* place : places) {
            if (place) place->setFocus();
            const QString name = place ? place->objectName() : QStringLiteral("nothing");
            press(Qt::Key_Return);
            QVERIFY2(w.engine().state() == 8, qPrintable(name));
            QVERIFY2(f.quitRequests == 0, qPrintable(name));
            f.tick();
            press(Qt::Key_Escape);
            QVERIFY2(w.engine().state() == 3, qPrintable(name));
            QVERIFY(f.toReady());
        }
        // OK disabled: Enter does nothing at all.
        w.startButton->click();
        f.tick();
        QVERIFY(!w.startButton->isEnabled());
        w.exitButton->setFocus();
        press(Qt::Key_Return);
        QCOMPARE(f.quitRequests, 0);
        QVERIFY(w.engine().canCancel());
    }

    // The close box is the toolkit's: it must reach the controller as Exit.
    void theCloseBoxEndsTheProgramAsExitDoes() {
        sim::Radio radio;
        WindowFixture f(simOpener(radio));
        app::MainWindow& w = *f.form;
        QVERIFY(f.toReady());
        QVERIFY(w.close());  // hidden: no last-window quit of the application
        QCOMPARE(f.quitRequests, 1);
        QVERIFY(w.closing());
    }

    void comEntriesChangeThePortOnlyWhileIdle() {
        sim::Radio radio;
        WindowFixture f(simOpener(radio));
        app::MainWindow& w = *f.form;
        QVERIFY(f.toReady());
        w.menuItem(6)->trigger();  // COM &3
        QCOMPARE(f.env().portNumber(), 3);
        QVERIFY(w.menuItem(6)->isChecked());
        QVERIFY(!w.menuItem(4)->isChecked());

        w.startButton->click();
        QVERIFY(f.tickUntil([&] { return w.engine().state() >= 13; }));
        w.menuItem(4)->trigger();  // COM &1 during a write: nothing
        QCOMPARE(f.env().portNumber(), 3);
        QVERIFY(w.menuItem(6)->isChecked());
        QVERIFY(!w.menuItem(4)->isChecked());  // the click's own toggle is undone

        // "&More..." opens the dialog in every state; it shows the port.
        QString shown;
        QTimer::singleShot(0, [&] {
            if (w.portDialog() && w.portDialog()->isVisible()) shown = w.portEdit()->text();
            if (w.portDialog()) w.portDialog()->reject();
        });
        w.menuItem(8)->trigger();
        QCOMPARE(shown, QString("3"));
        QCOMPARE(f.env().portNumber(), 3);
        QCOMPARE(w.engine().portNumber(), 1);  // the running write keeps its port
    }

    // ---- COM port dialog ----

    void portDialogIsBuiltFromTextMeasurements() {
        WindowFixture f;
        app::MainWindow& w = *f.form;
        w.show();
        QDialog* d = w.buildPortDialog();
        QCOMPARE(d->windowTitle(), QString("COM Port"));
        QVERIFY(!(d->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(d->parentWidget(), static_cast<QWidget*>(&w));
        QCOMPARE(d->font(), QApplication::font());  // not the main window's font

        const QFontMetrics fm(d->font());
        ui::DialogMetrics m;
        m.hW = m.hFieldSample = m.hNotice = m.hOkCaption = fm.height();
        m.wWW = fm.horizontalAdvance("WW");
        m.wField = fm.horizontalAdvance("255WWWW");
        m.wNotice = fm.horizontalAdvance("Enter COM Port number. (1 - 256)");
        m.wButton = fm.horizontalAdvance("Cancel+++");
        m.hDeviceLine = fm.height();  // the device line grows the dialog by one line
        m.hFieldBorder = 8;
        const ui::DialogLayout l = ui::layoutPortDialog(m);
        QCOMPARE(d->size(), QSize(l.clientWidth, l.clientHeight));
        QCOMPARE(w.portDeviceLabel()->geometry(), rectOf(l.deviceLine));
        QCOMPARE(d->findChild<QLabel*>("Notice")->geometry(), rectOf(l.notice));
        QCOMPARE(d->findChild<QLabel*>("Notice")->text(), QString("Enter COM Port number. (1 - 256)"));
        QCOMPARE(w.portEdit()->geometry(), rectOf(l.field));
        QCOMPARE(d->findChild<QPushButton*>("PortOk")->geometry(), rectOf(l.ok));
        QCOMPARE(d->findChild<QPushButton*>("PortCancel")->geometry(), rectOf(l.cancel));
        QVERIFY(d->findChild<QPushButton*>("PortOk")->isDefault());
        QCOMPARE(w.portEdit()->maxLength(), 4);
        QVERIFY(!w.portEdit()->testAttribute(Qt::WA_InputMethodEnabled));

        // Centred over the main window by outer sizes, inside the work area.
        // Not yet shown, the dialog will have a frame like the main window's.
        const QSize frame = w.frameGeometry().size() - w.size();
        const ui::Rect placed = ui::fitToWorkArea(
            ui::centreOver(
                {0, 0, d->width() + frame.width(), d->height() + frame.height()},
                {w.frameGeometry().x(), w.frameGeometry().y(), w.frameGeometry().width(), w.frameGeometry().height()}),
            {QGuiApplication::primaryScreen()->availableGeometry().x(),
             QGuiApplication::primaryScreen()->availableGeometry().y(),
             QGuiApplication::primaryScreen()->availableGeometry().width(),
             QGuiApplication::primaryScreen()->availableGeometry().height()});
        QCOMPARE(d->pos(), QPoint(placed.left, placed.top));

        // On screen, its frame sits centred on the main window's.
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        const QPoint offCentre = d->frameGeometry().center() - w.frameGeometry().center();
        QVERIFY2(std::abs(offCentre.x()) <= 1 && std::abs(offCentre.y()) <= 1,
                 qPrintable(QString("%1, %2").arg(offCentre.x()).arg(offCentre.y())));
        d->hide();

        // A main window off the screen's corner: the dialog is pulled inside.
        w.move(-400, 500);
        w.placeDialog(d, &w);
        QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(d->frameGeometry()));

        // Only the last dialog is kept.
        QPointer<QDialog> first = d;
        QDialog* second = w.buildPortDialog();
        QVERIFY(first.isNull());
        QCOMPARE(w.portDialog(), second);
    }

    // ---- which device a COM number is ----

    void comEntriesShowTheirDevices() {
        WindowFixture f;
        f.writeSettings("[Ports]\nCOM2=/dev/ttyACM0\nCOM3=sim\n");
        app::MainWindow& w = *f.form;
        f.machine.devices = {{"/dev/ttyUSB0", {}}, {"/dev/ttyACM0", {}}};
        QMenu* com = w.menuItem(3)->menu();
        QVERIFY(com->toolTipsVisible());
        emit com->aboutToShow();  // the entries are brought up to date as the menu opens

        const struct {
            int item;
            const char* tip;
            bool marked;  // the device is absent
        } expected[] = {
            {4, "/dev/ttyUSB0 (present)", false},
            {5, "/dev/ttyACM0 ([Ports], present)", false},
            {6, "sim, the simulated radio", false},
            {7, "/dev/ttyUSB3 (not present)", true},
            {8, "Another COM number (1 - 256)", false},
        };
        for (const auto& e : expected) {
            QCOMPARE(w.menuItem(e.item)->toolTip(), QString(e.tip));
            QCOMPARE(w.menuItem(e.item)->font().italic(), e.marked);
        }
        // The captions stay as the text has them.
        QStringList captions;
        for (QAction* a : com->actions()) captions << a->text();
        QCOMPARE(captions, (QStringList{"COM &1", "COM &2", "COM &3", "COM &4", "&More..."}));

        // Plugged in while the window is open: the next opening shows it.
        f.machine.devices.push_back({"/dev/ttyUSB3", {}});
        f.env().setPortNumber(12);
        emit com->aboutToShow();
        QCOMPARE(w.menuItem(7)->toolTip(), QString("/dev/ttyUSB3 (present)"));
        QVERIFY(!w.menuItem(7)->font().italic());
        // "More..." stands for a chosen port beyond the first four.
        QCOMPARE(w.menuItem(8)->toolTip(), QString("COM 12 = /dev/ttyUSB11 (not present)"));
        QVERIFY(w.menuItem(8)->font().italic());
    }

    void portDialogNamesTheDeviceOfTheTypedNumber_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("line");
        // Which line goes with which number is the controller's (tests/ui).
        QTest::newRow("mapped, present") << "20" << "/dev/ttyACM0 ([Ports], present)";
        QTest::newRow("out of range") << "257" << "No such COM port (1 - 256)";
    }
    void portDialogNamesTheDeviceOfTheTypedNumber() {
        QFETCH(QString, typed);
        QFETCH(QString, line);
        WindowFixture f;
        f.writeSettings("[Ports]\nCOM9=sim\nCOM20=/dev/ttyACM0\n");
        app::MainWindow& w = *f.form;
        f.machine.devices = {{"/dev/ttyUSB0", {}}, {"/dev/ttyACM0", {}}};
        f.env().setPortNumber(2);
        w.show();
        QDialog* d = w.buildPortDialog();
        QLabel* device = w.portDeviceLabel();
        QCOMPARE(device->parentWidget(), static_cast<QWidget*>(d));
        QCOMPARE(device->text(), QString("/dev/ttyUSB1 (not present)"));  // the current port at first
        w.portEdit()->setText(typed);  // follows the field as it is typed
        QCOMPARE(device->text(), line);
        QCOMPARE(device->toolTip(), line);
        QVERIFY(device->focusPolicy() == Qt::NoFocus);  // read-only, out of the tab order
    }

    void aLongDeviceNameIsCutToTheDialogAndWholeInItsTooltip() {
        WindowFixture f;
        const std::string byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KX5Q_with_a_long_serial-if00-port0";
        f.writeSettings("[Ports]\nCOM1=" + byId + "\n");
        app::MainWindow& w = *f.form;
        w.buildPortDialog();
        QLabel* device = w.portDeviceLabel();
        const QString full = QString::fromStdString(byId + " ([Ports], not present)");
        QCOMPARE(device->toolTip(), full);
        QVERIFY(device->text() != full);
        QVERIFY(device->fontMetrics().horizontalAdvance(device->text()) <= device->width());
        QVERIFY(device->text().startsWith("/dev/serial/"));
    }

    void portDialogInput_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("port");
        // Which numbers are taken is the controller's (tests/ui); here what
        // the dialog does with the verdict.
        QTest::newRow("trailing letter") << "12x" << true << 12;
        QTest::newRow("257") << "257" << false << 0;
    }
    void portDialogInput() {
        QFETCH(QString, typed);
        QFETCH(bool, stored);
        QFETCH(int, port);
        WindowFixture f;
        app::MainWindow& w = *f.form;
        f.env().setPortNumber(3);
        w.show();
        QDialog* d = w.buildPortDialog();
        d->show();
        QCOMPARE(w.portEdit()->text(), QString("3"));
        w.portEdit()->setText(typed);
        d->findChild<QPushButton*>("PortOk")->setFocus();  // as when OK is clicked
        w.onPortDialogOk();
        if (stored) {
            QCOMPARE(f.env().portNumber(), port);
            QVERIFY(!d->isVisible());
            QCOMPARE(d->result(), int(QDialog::Accepted));
            QVERIFY(f.recorder.boxes.empty());
        } else {
            QCOMPARE(f.env().portNumber(), 3);
            QVERIFY(d->isVisible());
            QCOMPARE(f.recorder.boxes.size(), std::size_t(1));
            QCOMPARE(f.recorder.boxes[0].caption, std::string("KT-6143R"));
            QCOMPARE(f.recorder.boxes[0].text, std::string("Invalid COM Port number."));
            QCOMPARE(f.recorder.boxes[0].owner, platform::MessageOwner::Dialog);
            QCOMPARE(f.recorder.boxes[0].icon, platform::MessageIcon::Error);
            QCOMPARE(d->focusWidget(), static_cast<QWidget*>(w.portEdit()));  // focus back in the field
        }
    }

    void portDialogKeys() {
        WindowFixture f;
        app::MainWindow& w = *f.form;
        w.show();
        QDialog* d = w.buildPortDialog();
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        w.portEdit()->clear();
        QTest::keyClicks(w.portEdit(), "12345");
        QCOMPARE(w.portEdit()->text(), QString("1234"));  // the fifth is not taken

        // Esc closes like Cancel; nothing is stored.
        QTest::keyClick(w.portEdit(), Qt::Key_Escape);
        QVERIFY(!d->isVisible());
        QCOMPARE(f.env().portNumber(), 1);

        // Enter in the field is OK.
        d = w.buildPortDialog();
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        w.portEdit()->setFocus();
        w.portEdit()->setText("42");
        QTest::keyClick(w.portEdit(), Qt::Key_Return);
        QVERIFY(!d->isVisible());
        QCOMPARE(f.env().portNumber(), 42);
    }

    void aDialogWhoseRangeBoxStillWaitsOutlivesTheNextDialog() {
        // A tick's error box opened behind the range box keeps the range
        // box's loop on the stack after the operator has closed it and the
        // dialog; the main window is usable again and "&More..." builds the
        // next dialog. The first dialog, owner of that box, must live on.
        WindowFixture f;
        app::MainWindow& w = *f.form;
        app::installQtMessageBoxes(&w);
        w.show();
        QPointer<QDialog> first = w.buildPortDialog();
        first->setWindowModality(Qt::ApplicationModal);
        first->show();
        QPointer<QLineEdit> firstEdit = w.portEdit();
        firstEdit->setText("0");
        QPointer<QDialog> second;
        bool sawBox = false;
        QTimer::singleShot(0, &w, [&] {
            QPointer<QMessageBox> box;
            for (QWidget* t : QApplication::topLevelWidgets())
                if (auto* b = qobject_cast<QMessageBox*>(t); b && b->isVisible()) box = b;
            if (!box) return;
            sawBox = true;
            first->reject();
            second = w.buildPortDialog();
            if (box) box->button(QMessageBox::Ok)->click();
        });
        w.onPortDialogOk();
        QVERIFY(sawBox);
        QVERIFY(!first.isNull());
        QVERIFY(!firstEdit.isNull());
        QVERIFY(!second.isNull());
        QCOMPARE(w.portDialog(), second.data());
        QVERIFY(w.portEdit() != firstEdit.data());
        QCOMPARE(f.env().portNumber(), 1);
        // Once nothing runs in it any more, the next build disposes of it.
        w.buildPortDialog();
        QVERIFY(first.isNull());
        QVERIFY(second.isNull());
    }

    // ---- log trimming ----

    void logIsTrimmedAbove120Rows() {
        WindowFixture f;
        app::MainWindow& w = *f.form;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(f.toReady());
        auto lines = [](int n) {
            std::string t;
            for (int i = 0; i < n; ++i) t += "row " + std::to_string(i) + "\r\n";
            return t;
        };
        w.log().setText(lines(120));
        f.tick();
        QCOMPARE(w.log().rowCount(), 120);
        QCOMPARE(w.log().text(), lines(120));

        w.log().setText(lines(121));
        f.tick();
        QCOMPARE(w.log().rowCount(), 111);
        QVERIFY(w.log().text().starts_with("row 10\r\n"));

        // Rows, not lines: one long line that wraps counts for several.
        std::string longLine;
        for (int i = 0; i < 40; ++i) longLine += "word ";
        w.log().setText(lines(118) + longLine + "\r\n");
        QVERIFY(w.log().rowCount() > 120);
        f.tick();
        QVERIFY(w.log().rowCount() <= 120);
        QVERIFY(w.log().text().starts_with("row 10\r\n"));
        QVERIFY(w.logEdit->viewport()->rect().contains(w.logEdit->cursorRect()));
    }

    // ---- the tick thread and the end of the program ----

    void theTickThreadDrivesTheEngineAndStopsWithTheWindow() {
        WindowFixture f({}, WindowFixture::Mode::Threaded);
        f.form->show();
        QTRY_VERIFY_WITH_TIMEOUT(f.form->lastState() == 7, 10000);
        QCOMPARE(f.form->log().text().substr(0, 16), std::string("KT-6143R Rev.3.2"));
        f.form.reset();  // stops and waits for the thread
    }

    void restingInReadyTheTickThreadSleepsUntilTheWindowWakesIt() {
        WindowFixture f({}, WindowFixture::Mode::Threaded);  // no port opens
        app::MainWindow& w = *f.form;
        int ticks = 0;
        w.setAfterTick([&] { ++ticks; });
        w.show();
        QTRY_VERIFY_WITH_TIMEOUT(w.lastState() == 7 && w.settled(), 10000);
        QTest::qWait(50);
        ticks = 0;
        QTest::qWait(500);
        QCOMPARE(ticks, 0);  // idle means asleep: not one tick

        // A port chosen in the menu wakes it once; the engine is given the
        // port on that tick.
        w.menuItem(5)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 1, 5000);
        QCOMPARE(f.env().portNumber(), 2);
        QVERIFY(w.menuItem(5)->isChecked());
        QTRY_COMPARE_WITH_TIMEOUT(w.engine().portNumber(), 2, 5000);
        QTest::qWait(50);
        const int afterMenu = ticks;
        QTest::qWait(300);
        QCOMPARE(ticks, afterMenu);

        // OK starts the write at once; with no port behind COM 2 it fails,
        // is reported and rests in Ready again.
        w.startButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(!f.recorder.boxes.empty(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(w.lastState() == 7, 5000);
        QVERIFY(w.log().text().find("***********************") != std::string::npos);
    }

    void ticksGoOnInsideTheDialogAndItsBox() {
        // Modal loops that no tick opened serve the hand-overs: the engine
        // keeps stepping behind the dialog and behind its range box. Here it
        // writes into the simulated radio meanwhile, whose bytes wake it.
        sim::Radio radio;  // outlives the window and its device
        WindowFixture f([&radio](std::int32_t) { return PortTarget{radio.connect(), "sim"}; },
                        WindowFixture::Mode::Threaded);
        app::MainWindow& w = *f.form;
        app::installQtMessageBoxes(&w);
        int ticks = 0;
        w.setAfterTick([&] { ++ticks; });
        w.show();
        QTRY_VERIFY_WITH_TIMEOUT(w.lastState() == 7, 10000);
        w.startButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.engine().state() == seq::State::RomW_Data, 20000);

        int inDialog = -1, inBox = -1;
        QTimer::singleShot(0, &w, [&] {
            const int atOpen = ticks;
            QTimer::singleShot(200, &w, [&, atOpen] {
                inDialog = ticks - atOpen;
                // The range box, modal to the dialog.
                QTimer::singleShot(0, &w, [&] {
                    for (QWidget* t : QApplication::topLevelWidgets())
                        if (auto* b = qobject_cast<QMessageBox*>(t); b && b->isVisible()) {
                            const int atBox = ticks;
                            QTimer::singleShot(200, b, [&, b, atBox] {
                                inBox = ticks - atBox;
                                b->button(QMessageBox::Ok)->click();
                                QTimer::singleShot(0, &w, [&] { w.portDialog()->reject(); });
                            });
                            return;
                        }
                    w.portDialog()->reject();
                });
                w.portEdit()->setText("0");
                w.onPortDialogOk();
            });
        });
        w.menuItem(8)->trigger();  // runs the dialog until it is closed
        QVERIFY2(inDialog > 20, qPrintable(QString::number(inDialog)));
        QVERIFY2(inBox > 20, qPrintable(QString::number(inBox)));
        QCOMPARE(f.env().portNumber(), 1);
        w.cancelButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.lastState() == 7, 5000);
    }

    void exitWhileATicksErrorBoxIsOpen() {
        // The real box, modal to no window, and Exit pressed on the main
        // window while it waits. The tick thread is blocked on that very
        // tick, so ending must leave the box's loop first and wait for the
        // thread only once the tick has unwound.
        WindowFixture f({}, WindowFixture::Mode::Threaded);  // no port opens
        app::MainWindow& w = *f.form;
        app::installQtMessageBoxes(&w);
        f.onQuit = [] { QCoreApplication::exit(0); };  // the program's own way out

        bool started = false;
        w.setAfterTick([&] {
            if (!started && w.engine().state() == 7 && w.lastState() == 7) {
                started = true;
                QTimer::singleShot(0, &w, [&] { w.startButton->click(); });
            }
        });
        QMessageBox* box = nullptr;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            if (box) return;
            for (QWidget* t : QApplication::topLevelWidgets())
                if (auto* b = qobject_cast<QMessageBox*>(t); b && b->isVisible()) {
                    box = b;
                    QVERIFY(w.exitButton->isEnabled());
                    w.exitButton->click();
                }
        });
        poll.start(5);
        QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });  // watchdog
        w.show();
        const int rc = QCoreApplication::exec();
        poll.stop();

        QCOMPARE(rc, 0);
        QVERIFY(box != nullptr);
        QCOMPARE(f.quitRequests, 1);
        QVERIFY(w.closing());
        // The tick that showed the box ran to its end.
        QVERIFY(w.log().text().find(kComOpenError) != std::string::npos);
        const std::int32_t state = w.engine().state();
        QTest::qWait(20);
        QCOMPARE(w.engine().state(), state);  // no tick after the end was asked for
        f.form.reset();                       // must not hang on the thread
    }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
