#include "app/thrProg.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>

thrProg::thrProg(QObject* context, std::function<platform::TickNeed()> tick)
    : context_(context), tick_(std::move(tick)) {
    start(QThread::LowestPriority);
}

thrProg::~thrProg() { stopAndWait(); }

void thrProg::wake() { heartbeat_.wake(); }

void thrProg::requestStop() {
    requestInterruption();
    heartbeat_.wake();
}

void thrProg::run() {
    while (!isInterruptionRequested()) {
        // Blocks until the tick has run to its end on the context's thread.
        QMetaObject::invokeMethod(
            context_,
            [this] {
                platform::TickNeed next = tick_();
                const std::lock_guard<std::mutex> hold(needLock_);
                need_ = std::move(next);
            },
            Qt::BlockingQueuedConnection);
        if (isInterruptionRequested()) break;
        platform::TickNeed need;
        {
            const std::lock_guard<std::mutex> hold(needLock_);
            need = need_;
        }
        heartbeat_.beat(need);
    }
}

void thrProg::stopAndWait() {
    requestStop();
    // The loop may have queued one more hand-over before it saw the request;
    // it waits for us, so we must serve it while we wait for the loop.
    while (!wait(QDeadlineTimer(2)))
        QCoreApplication::sendPostedEvents(context_, QEvent::MetaCall);
}
