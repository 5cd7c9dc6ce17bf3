// The window's building blocks on real Qt objects: the timer host, the log
// over the text view, the tick thread and the message boxes.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTest>
#include <QTimer>

#include <atomic>

#include "app/memoLogView.h"
#include "app/qtMessageBox.h"
#include "app/qtTimerHost.h"
#include "app/tickThread.h"
#include "platform/messageBox.h"
#include "platform/timer.h"

namespace {

// Runs `f` once the event loop is running, from a fresh event.
template <typename F>
void later(int ms, F f) {
    QTimer::singleShot(ms, qApp, f);
}

QMessageBox* visibleBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) return b;
    return nullptr;
}

}  // namespace

// A tick that asks for the next one after the minimum pause.
inline platform::TickNeed everyTick() {
    platform::TickNeed n;
    n.again = true;
    return n;
}

class WidgetsTest : public QObject {
    Q_OBJECT

private slots:
    // ---- timer host ----

    void timersFireOnTheirHostAndStop() {
        app::QtTimerHost host;
        platform::Timer a(&host), b(&host);
        int na = 0, nb = 0;
        a.setOnTimer([&] { ++na; });
        b.setOnTimer([&] { ++nb; });
        a.set(true, 2);
        b.set(true, 5);
        QTRY_VERIFY_WITH_TIMEOUT(na >= 3 && nb >= 2, 2000);
        QCOMPARE(host.activeTimers(), std::size_t(2));
        a.setEnabled(false);
        const int frozen = na;
        QTest::qWait(20);
        QCOMPARE(na, frozen);
        QVERIFY(nb > 2);
        QCOMPARE(host.activeTimers(), std::size_t(1));
    }

    void aTimerMayStopAndRestartItselfFromItsOwnEvent() {
        app::QtTimerHost host;
        platform::Timer t(&host);
        int n = 0;
        t.setOnTimer([&] {
            ++n;
            t.setEnabled(false);   // its QTimer must survive until the event returns
            if (n < 3) t.set(true, 1);
        });
        t.set(true, 1);
        QTRY_COMPARE_WITH_TIMEOUT(n, 3, 2000);
        QTest::qWait(10);
        QCOMPARE(n, 3);
        QCOMPARE(host.activeTimers(), std::size_t(0));
    }

    void aTimerStoppedFromInsideItsOwnEventStopsAndStartsAgain() {
        // A's event runs a loop of its own (as a message box does); B fires
        // in it and stops A while A's event is still running.
        app::QtTimerHost host;
        platform::Timer a(&host), b(&host);
        int na = 0, nb = 0;
        a.setOnTimer([&] {
            if (++na > 1) return;
            QEventLoop loop;
            QTimer::singleShot(30, &loop, &QEventLoop::quit);
            loop.exec();
        });
        b.setOnTimer([&] {
            ++nb;
            a.setEnabled(false);
            b.setEnabled(false);
        });
        a.set(true, 1);
        b.set(true, 5);
        QTRY_VERIFY_WITH_TIMEOUT(nb == 1 && na >= 1, 2000);
        QTest::qWait(40);
        QCOMPARE(na, 1);
        QCOMPARE(nb, 1);
        QCOMPARE(host.activeTimers(), std::size_t(0));
        a.set(true, 1);  // a stopped timer starts again
        QTRY_VERIFY_WITH_TIMEOUT(na >= 2, 2000);
    }

    void aTimerDestroyedWhileRunningStopsFiring() {
        app::QtTimerHost host;
        int n = 0;
        {
            platform::Timer t(&host);
            t.setOnTimer([&] { ++n; });
            t.set(true, 1);
            QTRY_VERIFY_WITH_TIMEOUT(n > 0, 2000);
        }
        const int frozen = n;
        QTest::qWait(10);
        QCOMPARE(n, frozen);
        QCOMPARE(host.activeTimers(), std::size_t(0));
    }

    // ---- the log over the text view ----

    void logLinesEndWithALineBreak() {
        QPlainTextEdit memo;
        memo.resize(400, 200);
        memo.show();
        app::MemoLogView log(memo);
        log.setText("KT-6143R Rev.3.2\r\nnotice\r\n\r\n");
        QCOMPARE(log.text(), std::string("KT-6143R Rev.3.2\r\nnotice\r\n\r\n"));
        QCOMPARE(log.rowCount(), 3);

        log.appendLine("Sum=$1234");
        log.appendLine("");
        log.extendLastLine("=====");
        log.extendLastLine("");  // changes nothing
        QCOMPARE(log.text(), std::string("KT-6143R Rev.3.2\r\nnotice\r\n\r\nSum=$1234\r\n=====\r\n"));
        QCOMPARE(log.rowCount(), 5);

        // What the view shows: one paragraph per line and the caret's empty one.
        QCOMPARE(memo.document()->blockCount(), 6);
        QCOMPARE(memo.document()->findBlockByNumber(4).text(), QString("====="));
    }

    void extendingAnEmptyLogStartsItsFirstLine() {
        QPlainTextEdit memo;
        app::MemoLogView log(memo);
        log.extendLastLine("[OK]");
        QCOMPARE(log.text(), std::string("[OK]\r\n"));
        log.setText("");
        log.appendLine("a");
        QCOMPARE(log.text(), std::string("a\r\n"));
    }

    void wrappedLinesCountOneRowPerVisualLine() {
        QPlainTextEdit memo;
        memo.setLineWrapMode(QPlainTextEdit::WidgetWidth);
        memo.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        memo.resize(200, 150);
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
        app::MemoLogView log(memo);

        const std::string longLine = "Check the following: the COM port settings, cable connections, the power "
                                     "switch and the battery of the transceiver.";
        log.setText("short\r\n" + longLine + "\r\nend\r\n");
        const int wrapped = log.rowCount() - 2;
        QVERIFY2(wrapped >= 3, qPrintable(QString::number(wrapped)));

        // Wider view, fewer rows: the cached count follows the width.
        memo.resize(1600, 150);
        QCoreApplication::processEvents();
        QCOMPARE(log.rowCount(), 3);
        memo.resize(200, 150);
        QCoreApplication::processEvents();
        QCOMPARE(log.rowCount(), wrapped + 2);

        // The first row is a whole line: it goes with its break.
        log.removeFirstRow();
        QCOMPARE(log.text(), longLine + "\r\nend\r\n");
        QCOMPARE(log.rowCount(), wrapped + 1);

        // Now the first row is part of a line: only that part goes.
        log.removeFirstRow();
        QCOMPARE(log.rowCount(), wrapped);
        const std::string rest = log.text();
        QVERIFY(rest.size() < longLine.size() + 7);
        QVERIFY(longLine.ends_with(rest.substr(0, rest.find("\r\n"))));
        QVERIFY(rest.ends_with("\r\nend\r\n"));
    }

    void removingFromAnEmptyLogDoesNothing() {
        QPlainTextEdit memo;
        app::MemoLogView log(memo);
        log.removeFirstRow();
        QCOMPARE(log.rowCount(), 0);
        QCOMPARE(log.text(), std::string());
    }

    void caretToTheEnd() {
        QPlainTextEdit memo;
        memo.resize(300, 80);
        memo.show();
        app::MemoLogView log(memo);
        std::string t;
        for (int i = 0; i < 50; ++i) t += "line " + std::to_string(i) + "\r\n";
        log.setText(t);
        log.caretToEnd();
        QCOMPARE(memo.textCursor().position(), memo.document()->characterCount() - 1);
        QVERIFY(!memo.textCursor().hasSelection());
        QVERIFY(memo.verticalScrollBar()->value() > 0);
        QVERIFY(memo.viewport()->rect().contains(memo.cursorRect()));
    }

    // ---- tick thread ----

    void ticksRunOnTheContextThreadOneAtATime() {
        QObject context;
        std::atomic<int> ticks{0};
        bool overlapped = false, inTick = false, wrongThread = false;
        int duringNestedLoop = -1;
        auto* mainThread = QThread::currentThread();
        {
            app::TickThread thread(&context, [&] {
                if (QThread::currentThread() != mainThread) wrongThread = true;
                if (inTick) overlapped = true;
                inTick = true;
                const int n = ++ticks;
                if (n == 3) {
                    // A tick that waits in a loop of its own (an error box):
                    // no further tick is asked for meanwhile.
                    QEventLoop loop;
                    QTimer::singleShot(30, &loop, &QEventLoop::quit);
                    loop.exec();
                    duringNestedLoop = ticks - n;
                }
                inTick = false;
                return everyTick();
            });
            QCOMPARE(thread.priority(), QThread::LowestPriority);
            QTRY_VERIFY_WITH_TIMEOUT(ticks >= 10, 5000);
        }  // stops and waits
        const int atStop = ticks;
        QTest::qWait(10);
        QCOMPARE(ticks.load(), atStop);
        QVERIFY(!wrongThread);
        QVERIFY(!overlapped);
        QCOMPARE(duringNestedLoop, 0);
    }

    void stoppingNeverDeadlocksOnAQueuedHandOver() {
        // The loop may queue one more hand-over after the request; each stop
        // must serve it. Repeated, so that the request meets the loop at
        // every point of its round.
        QObject context;
        for (int round = 0; round < 30; ++round) {
            int ticks = 0;
            app::TickThread thread(&context, [&] {
                ++ticks;
                return everyTick();
            });
            QTRY_VERIFY_WITH_TIMEOUT(ticks > round % 3, 5000);
            thread.stopAndWait();
            QVERIFY(thread.isFinished());
        }
    }

    void aTickThatAsksForNothingSleepsUntilWoken() {
        QObject context;
        std::atomic<int> ticks{0};
        app::TickThread thread(&context, [&] {
            ++ticks;
            return platform::TickNeed{};  // resting: nothing due
        });
        QTRY_COMPARE_WITH_TIMEOUT(ticks.load(), 1, 5000);
        QTest::qWait(300);
        QCOMPARE(ticks.load(), 1);  // no periodic wake-up
        thread.wake();
        QTRY_COMPARE_WITH_TIMEOUT(ticks.load(), 2, 5000);
        QTest::qWait(100);
        QCOMPARE(ticks.load(), 2);
        // A stop reaches it in its sleep.
        QElapsedTimer t;
        t.start();
        thread.stopAndWait();
        QVERIFY(thread.isFinished());
        QVERIFY(t.elapsed() < 2000);
    }

    // ---- message boxes ----

    void applicationBoxesAreModalToNoWindow() {
        app::installQtMessageBoxes();
        QWidget mainWindow;
        mainWindow.show();
        app::setMessageBoxMainWindow(&mainWindow);
        bool checked = false;
        later(0, [&] {
            QTRY_VERIFY(visibleBox() != nullptr);
            QMessageBox* box = visibleBox();
            QCOMPARE(box->windowTitle(), QString("KT-6143R"));
            QCOMPARE(box->text(), QString("Error \nCannot open COM port."));
            QCOMPARE(box->icon(), QMessageBox::Critical);
            QVERIFY(box->parentWidget() == nullptr);
            QCOMPARE(box->windowModality(), Qt::NonModal);
            checked = true;
            box->button(QMessageBox::Ok)->click();
        });
        platform::showMessageBox({"Error \nCannot open COM port.", "KT-6143R", platform::MessageIcon::Error,
                                  platform::MessageOwner::Application});
        QVERIFY(checked);
        QVERIFY(visibleBox() == nullptr);
        app::setMessageBoxMainWindow(nullptr);
        platform::installMessageBoxHandler({});
    }

    void dialogBoxesBelongToTheOpenDialog() {
        app::installQtMessageBoxes();
        QDialog dialog;
        bool checked = false;
        later(0, [&] {
            later(0, [&] {
                QTRY_VERIFY(visibleBox() != nullptr);
                QMessageBox* box = visibleBox();
                QCOMPARE(box->parentWidget(), &dialog);
                QVERIFY(box->isModal());
                checked = true;
                box->button(QMessageBox::Ok)->click();
                dialog.accept();
            });
            platform::showMessageBox({"Invalid COM Port number.", "KT-6143R", platform::MessageIcon::Error,
                                      platform::MessageOwner::Dialog});
        });
        dialog.exec();
        QVERIFY(checked);
        platform::installMessageBoxHandler({});
    }
};

QTEST_MAIN(WidgetsTest)
#include "widgets_test.moc"
