// The Qt view of the gang form on the offscreen platform: a row per port
// with its COM number, device tooltip, bar and line (an error in red), a
// click that shows the row's log, Enter and Esc, and a window that grows
// with its ports. What the controller decides is tested in tests/ui.
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include "../shell/fakeSurvey.h"
#include "app/gangWindow.h"
#include "platform/messageBox.h"
#include "platform/tick.h"
#include "seq/engine.h"
#include "shell/environment.h"
#include "sim/faults.h"
#include "sim/radio.h"
#include "text/textStore.h"
#include "text/ovlLines.h"

namespace {

struct GangWindowRig {
    platform::ManualClock clock{1000};
    platform::ScopedClock scoped{clock};
    QTemporaryDir dir;
    shell::Environment env{"KT-6143R gang window test",
                   shell::Environment::Places{dir.filePath("kt6143r.INI").toStdString(), dir.path().toStdString()}};
    text::TextStore text;
    FakeSurvey machine;
    std::vector<std::unique_ptr<sim::Radio>> radios;
    std::unique_ptr<app::GangWindow> window;
    int quits = 0;

    // The texts are attached first because the form's numbers are read from them further down.
    // Entry i of `faults` becomes the radio behind port i + 1: {"", "silent@block:3"} puts the
    // faulty radio on COM2.
    explicit GangWindowRig(const std::vector<std::string>& faults) {
        text.attach(OvlLines, OvlLineCount);
        std::vector<std::int32_t> ports;
        for (std::size_t i = 0; i < faults.size(); ++i) {
            sim::RadioOptions o;
            std::string why;
            sim::parseFaults(faults[i], o.faults, why);
            radios.push_back(std::make_unique<sim::Radio>(o));
            ports.push_back(static_cast<std::int32_t>(i + 1));
        }
        app::GangWindow::Setup setup;
        setup.startThread = false;  // the test beats
        setup.quit = [this] { ++quits; };
        setup.portSurvey = &machine.survey;
        // Ports count from 1 and the vector from 0, so port 2 reaches radios[1]. `at` throws for a
        // port the rig has no radio for.
        setup.portOpener = [this](std::int32_t port) {
            return PortTarget{radios.at(static_cast<std::size_t>(port - 1))->connect(), "sim"};
        };
        std::string why;
        const auto numbers = ui::readFormNumbers(text, why);
        window = std::make_unique<app::GangWindow>(env, text, *numbers, ports, std::move(setup));
        window->gang().present();
    }
    // Tests the condition before each beat, so one that already holds costs no beat, and once more
    // after the last. The conditions read widgets, hence a present() after every beat. `max` turns
    // a round that never gets there into a false result instead of a hang.
    bool beatUntil(const std::function<bool()>& done, int max = 400000) {
        for (int i = 0; i < max; ++i) {
            if (done()) return true;
            window->gang().beat();
            window->gang().present();
        }
        return done();
    }
};

}  // namespace

class GangWindowTest : public QObject {
    Q_OBJECT

private slots:
    void rowsShowEachPortAndAClickShowsItsLog() {
        GangWindowRig f({"", "silent@block:3"});
        app::GangWindow& w = *f.window;
        QVERIFY(f.beatUntil([&] { return w.startButton->isEnabled(); }));
        QCOMPARE(w.row(0).label->text(), QString("COM1"));
        QCOMPARE(w.row(1).label->text(), QString("COM2"));
        QCOMPARE(w.row(0).widget->toolTip(), QString("/dev/ttyUSB0 (not present)"));
        QCOMPARE(w.row(0).line->text(), QString("Then Push [OK] to Start Writing."));
        QVERIFY(!w.cancelButton->isEnabled());

        QTest::keyClick(&w, Qt::Key_Return);  // Enter is OK
        QVERIFY(f.beatUntil([&] { return w.row(0).bar->value() > 0; }));
        QVERIFY(w.cancelButton->isEnabled());
        QVERIFY(f.beatUntil([&] { return !w.summary()->text().isEmpty(); }));
        QCOMPARE(w.row(0).line->text(), QString("Completed (No.1)."));
        QVERIFY(w.row(0).line->styleSheet().isEmpty());
        QVERIFY(w.row(1).line->styleSheet().contains("c00000"));  // the error in red
        QVERIFY(w.summary()->text().startsWith("Round 1: 1 of 2 written. Failed: COM2 ("));

        // The log pane follows the row clicked.
        QVERIFY(!w.logEdit->toPlainText().contains("*****"));
        QTest::mouseClick(w.row(1).widget, Qt::LeftButton);
        QCOMPARE(w.gang().selected(), std::size_t(1));
        QVERIFY(w.logEdit->toPlainText().contains("***********************"));
        QTest::keyClick(&w, Qt::Key_Escape);  // nothing to cancel
        QCOMPARE(f.quits, 0);
        w.exitButton->click();
        QCOMPARE(f.quits, 1);
    }

    void theWindowGrowsWithItsPortsAndThenTheRowsScroll() {
        GangWindowRig two({"", ""});
        GangWindowRig eight({"", "", "", "", "", "", "", ""});
        QVERIFY(eight.window->height() > two.window->height());
        QCOMPARE(eight.window->width(), two.window->width());
        QVERIFY(eight.window->rowArea()->height() >= 8 * eight.window->row(0).widget->height());
        GangWindowRig many(std::vector<std::string>(32, ""));
        QVERIFY(many.window->frameGeometry().height() <=
                QGuiApplication::primaryScreen()->availableGeometry().height());
        QVERIFY(many.window->rowArea()->height() < 32 * many.window->row(0).widget->height());  // they scroll
    }
};

QTEST_MAIN(GangWindowTest)
#include "gangWindow_test.moc"
