// The tick thread: the round of ui/tickLoop.h (hand one tick over, sleep as
// it said, again) in a thread of Qt's, the hand-over a blocking queued call
// onto the user-interface thread. The thread never touches the engine, the
// log or the controls itself.
#pragma once

#include <atomic>
#include <functional>

#include <QThread>

#include "platform/heartbeat.h"
#include "ui/tickLoop.h"

class QObject;

namespace app {

class TickThread final : public QThread {
    Q_OBJECT

public:
    // `context` lives on the user-interface thread; `tick` runs there, once
    // per hand-over, and says what the next tick waits for. The thread
    // starts at once, at the lowest priority.
    TickThread(QObject* context, std::function<platform::TickNeed()> tick);
    ~TickThread() override;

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
    ui::TickLoop loop_;
    std::atomic<bool> ended_{false};  // set as run() ends
};

}  // namespace app
