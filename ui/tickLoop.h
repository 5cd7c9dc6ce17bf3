// The round of a window's tick thread, without the thread: hand one tick
// over to the user-interface thread and wait until it has run there, then
// sleep on the heartbeat for as long as that tick said the engine may wait
// (its byte from the radio, its countdown, the minimum tick of a state that
// advances by itself, the window's own timers, or, with nothing due, until
// woken), and again, until asked to stop. Each window wraps it in a thread
// of its toolkit and does the hand-over its own way (a blocking queued call
// in Qt, a posted message on Win32).
//
// The thread only hands over and sleeps, so ticks never overlap, and while
// a tick is held up (by its error box) no further tick is asked for. The
// window wakes the loop for whatever changes what the next tick would do
// outside a tick (OK, Cancel, a port chosen, closing). A stop request is
// acted on between two ticks; the toolkit hears of it at once as well
// (pokeOnStopRequest), so that a box a tick holds open can be closed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/heartbeat.h"

namespace shell {
class Writer;
}

namespace ui {

// What a window's next tick waits for once a tick has run: the writer's
// need; nothing once the window is closing, since no more ticks will run.
platform::TickNeed windowTickNeed(shell::Writer& writer, bool closing);

// Stop requests from outside (SIGTERM, SIGHUP, SIGINT; Ctrl+C or a closed
// console on Windows) for a window program: a handler for
// platform::installStopHandler that notes the request and wakes the tick
// loop of the window, whose next tick then cancels a running write and,
// back in Ready, ends the program as Exit does. Lock-free, so a signal
// handler may call it.
void noteStopRequest(int signalNumber);
// The first request noted (its signal number); 0: none.
int stopRequestNoted();
// How many requests have come: a second one while the first is served
// ends the program at once.
int stopRequestCount();
// Forgets the requests (tests).
void clearStopRequest();

// The toolkit's way to have its user-interface thread hear of a stop
// request even inside a modal loop (a box of a tick, which holds the tick
// thread): a write to a pipe its loop watches, a posted message. Called by
// noteStopRequest, so it must be safe in a signal handler. Null: none.
using StopPoke = void (*)();
void pokeOnStopRequest(StopPoke poke);
// What answers a stop request on the user-interface thread now: the window
// controller while it lives, the program's exit while its last box is open.
// User-interface thread only; `owner` names who set it, and only the same
// owner takes it away again (a window made anew before the old one goes).
void setStopResponder(const void* owner, std::function<void()> responder);
void clearStopResponder(const void* owner);
// The toolkit calls it on the user-interface thread once poked.
void serveStopRequest();
// A heartbeat that a stop request wakes besides the tick loop (the gang
// form's), until called again with null.
void wakeOnStopRequest(platform::Heartbeat* heartbeat);

class TickLoop {
public:
    // The latest loop made is the one a stop request wakes, until it goes.
    explicit TickLoop(std::unique_ptr<platform::WaitBackend> backend = platform::makeSystemWaitBackend());
    ~TickLoop();
    TickLoop(const TickLoop&) = delete;
    TickLoop& operator=(const TickLoop&) = delete;

    // The thread's body. `handOver` runs one tick on the user-interface
    // thread and blocks until it has run; false when the tick can no longer
    // be handed over (the window is gone), which ends the loop.
    void run(const std::function<bool()>& handOver);
    // Called by each tick, on the user-interface thread, before its
    // hand-over returns: what the next tick waits for, and when the timers
    // that the window's ticks run fall due (none: no such timer runs).
    void tickRan(const platform::TickNeed& need, std::optional<std::uint32_t> timersDueIn = std::nullopt);

    // Ends the current sleep, so the next tick comes at once (after the
    // minimum pause, if the last tick asked for one). Any thread.
    void wake();
    // Asks the loop to end after the current hand-over and wakes it. Any
    // thread.
    void requestStop();
    bool stopRequested() const { return stop_.load(std::memory_order_acquire); }

private:
    platform::Heartbeat heartbeat_;
    // What the last tick said. The hand-over's own wait orders it before the
    // thread reads it; the lock says so to a thread checker, which cannot
    // see into the toolkit's wait.
    std::mutex lock_;
    platform::TickNeed need_;
    std::optional<std::uint32_t> timersDueIn_;
    std::atomic<bool> stop_{false};
};

}  // namespace ui
