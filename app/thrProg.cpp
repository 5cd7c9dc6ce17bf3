#include "app/thrProg.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>

thrProg::thrProg(QObject* context, std::function<void()> tick) : context_(context), tick_(std::move(tick)) {
    start(QThread::LowestPriority);
}

thrProg::~thrProg() { stopAndWait(); }

void thrProg::run() {
    while (!isInterruptionRequested()) {
        // Blocks until the tick has run to its end on the context's thread.
        QMetaObject::invokeMethod(context_, [this] { tick_(); }, Qt::BlockingQueuedConnection);
        QThread::msleep(1);
    }
}

void thrProg::stopAndWait() {
    requestInterruption();
    // The loop may have queued one more hand-over before it saw the request;
    // it waits for us, so we must serve it while we wait for the loop.
    while (!wait(QDeadlineTimer(2)))
        QCoreApplication::sendPostedEvents(context_, QEvent::MetaCall);
}
