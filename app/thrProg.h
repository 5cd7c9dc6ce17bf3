// The tick thread: hands one tick to the user-interface thread, waits until
// it has run there, sleeps 1 ms, and again, until it is asked to stop.
//
// The thread never touches the engine, the log or the controls itself; it
// only blocks on the hand-over. So ticks never overlap, and while a tick is
// held up (by its error box) no further tick is asked for. A stop request is
// seen between two ticks only.
#pragma once

#include <atomic>
#include <functional>

#include <QThread>

class QObject;

class thrProg final : public QThread {
    Q_OBJECT

public:
    // `context` lives on the user-interface thread; `tick` runs there, once
    // per hand-over. The thread starts at once, at the lowest priority.
    thrProg(QObject* context, std::function<void()> tick);
    ~thrProg() override;

    // Asks the loop to end after the current hand-over, and waits for the
    // end while serving a hand-over that is already queued for `context`.
    // Call on the user-interface thread, outside any tick.
    void stopAndWait();

protected:
    void run() override;

private:
    // Runs on the user-interface thread (where this object lives), once per
    // hand-over. Called by name, so the call is Qt's own queued event: the
    // tick thread builds no object of ours that the other thread frees.
    Q_INVOKABLE void runTick();

    std::function<void()> tick_;
    std::atomic<bool> ended_{false};  // set as run() ends
};
