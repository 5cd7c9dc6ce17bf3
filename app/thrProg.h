// The tick thread: hands one tick to the user-interface thread, waits until
// it has run there, then sleeps on its heartbeat for as long as that tick
// said the engine may wait (its byte from the radio, its countdown, the
// minimum tick of a state that advances by itself, or, in Ready, until
// woken), and again, until it is asked to stop.
//
// The thread never touches the engine, the log or the controls itself; it
// only blocks on the hand-over and sleeps. So ticks never overlap, and while
// a tick is held up (by its error box) no further tick is asked for. The
// window wakes it for whatever changes what the next tick would do (OK,
// Cancel, a port chosen, closing). A stop request is seen between two ticks
// only.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include <QThread>

#include "platform/heartbeat.h"

class QObject;

class thrProg final : public QThread {
    Q_OBJECT

public:
    // `context` lives on the user-interface thread; `tick` runs there, once
    // per hand-over, and says what the next tick waits for. The thread
    // starts at once, at the lowest priority.
    thrProg(QObject* context, std::function<platform::TickNeed()> tick);
    ~thrProg() override;

    // Ends the current sleep, so the next tick comes at once (after the
    // minimum pause, if the last tick asked for one). Any thread.
    void wake();
    // Asks the loop to end after the current hand-over and wakes it. Any
    // thread.
    void requestStop();
    // requestStop(), then waits for the end while serving a hand-over that
    // is already queued for `context`. Call on the user-interface thread,
    // outside any tick.
    void stopAndWait();

protected:
    void run() override;

private:
    // Runs on the user-interface thread (where this object lives), once per
    // hand-over. Called by name, so the call is Qt's own queued event: the
    // tick thread builds no object of ours that the other thread frees.
    Q_INVOKABLE void runTick();

    std::function<platform::TickNeed()> tick_;
    platform::Heartbeat heartbeat_;
    // What the last tick said the next one waits for. The hand-over's own
    // wait orders it before the thread reads it; the lock says so to a
    // thread checker, which cannot see into the toolkit's wait.
    std::mutex needLock_;
    platform::TickNeed need_;
    std::atomic<bool> ended_{false};  // set as run() ends
};
