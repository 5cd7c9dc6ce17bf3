#include "app/tickThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>

namespace app {

TickThread::TickThread(QObject* context, std::function<platform::TickNeed()> tick) : tick_(std::move(tick)) {
    // The hand-over is a call on this object, so it lives where the ticks run.
    if (context) moveToThread(context->thread());
    start(QThread::LowestPriority);
}

TickThread::~TickThread() { stopAndWait(); }

void TickThread::wake() { loop_.wake(); }

void TickThread::requestStop() { loop_.requestStop(); }

void TickThread::run() {
    loop_.run([this] {
        // Blocks until the tick has run to its end on the user-interface thread.
        QMetaObject::invokeMethod(this, "runTick", Qt::BlockingQueuedConnection);
        return true;
    });
    ended_.store(true, std::memory_order_release);
}

// The link's pump runs on Qt's timers, whose events wake the loop themselves.
void TickThread::runTick() { loop_.tickRan(tick_()); }

void TickThread::stopAndWait() {
    requestStop();
    // The loop may have queued one more hand-over before it saw the request;
    // it waits for us, so we must serve it while we wait for the loop.
    while (!wait(QDeadlineTimer(2)))
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    // Qt's wait is its own lock, which ThreadSanitizer cannot see: this pair
    // says to it what wait() has made true, that the loop is over.
    (void)ended_.load(std::memory_order_acquire);
}

}  // namespace app
