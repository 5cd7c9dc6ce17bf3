#include "app/thrProg.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>

thrProg::thrProg(QObject* context, std::function<platform::TickNeed()> tick) : tick_(std::move(tick)) {
    // The hand-over is a call on this object, so it lives where the ticks run.
    if (context) moveToThread(context->thread());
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
        // Blocks until the tick has run to its end on the user-interface thread.
        QMetaObject::invokeMethod(this, "runTick", Qt::BlockingQueuedConnection);
        if (isInterruptionRequested()) break;
        platform::TickNeed need;
        {
            const std::lock_guard<std::mutex> hold(needLock_);
            need = need_;
        }
        heartbeat_.beat(need);
    }
    ended_.store(true, std::memory_order_release);
}

void thrProg::runTick() {
    platform::TickNeed next = tick_();
    const std::lock_guard<std::mutex> hold(needLock_);
    need_ = std::move(next);
}

void thrProg::stopAndWait() {
    requestStop();
    // The loop may have queued one more hand-over before it saw the request;
    // it waits for us, so we must serve it while we wait for the loop.
    while (!wait(QDeadlineTimer(2)))
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    // Qt's wait is its own lock, which ThreadSanitizer cannot see: this pair
    // says to it what wait() has made true, that the loop is over.
    (void)ended_.load(std::memory_order_acquire);
}
