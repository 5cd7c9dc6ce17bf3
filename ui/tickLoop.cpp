/*
 * Alternates between running one tick through the caller's hand-over and sleeping on the heartbeat
 * for the need that tick left through tickRan. Stop requests from outside reach the current loop
 * through file-wide atomics, which the constructor and destructor maintain.
 */
#include "ui/tickLoop.h"

#include "shell/writer.h"

namespace ui {

platform::TickNeed windowTickNeed(shell::Writer& writer, bool closing) {
    if (closing) return {};  // the thread is told to stop: nothing to wait for but that
    return writer.tickNeed();
}

namespace {

std::atomic<int> g_stopSignal{0};
std::atomic<TickLoop*> g_stopWakes{nullptr};
std::atomic<platform::Heartbeat*> g_stopHeartbeat{nullptr};

}  // namespace

void noteStopRequest(int signalNumber) {
    int none = 0;
    // Only the first request is kept. Signal number 0 is stored as -1, because 0 means that none
    // was noted.
    g_stopSignal.compare_exchange_strong(none, signalNumber != 0 ? signalNumber : -1);
    if (TickLoop* loop = g_stopWakes.load()) loop->wake();  // a write to the heartbeat's eventfd
    if (platform::Heartbeat* h = g_stopHeartbeat.load()) h->wake();
}

void wakeOnStopRequest(platform::Heartbeat* heartbeat) { g_stopHeartbeat.store(heartbeat); }

int stopRequestNoted() { return g_stopSignal.load(); }
void clearStopRequest() { g_stopSignal.store(0); }

TickLoop::TickLoop(std::unique_ptr<platform::WaitBackend> backend) : heartbeat_(std::move(backend)) {
    g_stopWakes.store(this);
}

TickLoop::~TickLoop() {
    TickLoop* self = this;
    // Clears the pointer only if it still names this loop; a newer loop stays registered.
    g_stopWakes.compare_exchange_strong(self, nullptr);
}

void TickLoop::run(const std::function<bool()>& handOver) {
    while (!stopRequested()) {
        if (!handOver()) break;
        if (stopRequested()) break;
        platform::TickNeed need;
        std::optional<std::uint32_t> timers;
        {
            // Copied under the lock and released before the sleep, so tickRan is not blocked
            // meanwhile.
            const std::lock_guard<std::mutex> hold(lock_);
            need = need_;
            timers = timersDueIn_;
        }
        heartbeat_.beat(need, timers);
    }
}

void TickLoop::tickRan(const platform::TickNeed& need, std::optional<std::uint32_t> timersDueIn) {
    const std::lock_guard<std::mutex> hold(lock_);
    need_ = need;
    timersDueIn_ = timersDueIn;
}

void TickLoop::wake() { heartbeat_.wake(); }

void TickLoop::requestStop() {
    // Set before the wake, so the woken thread finds the flag.
    stop_.store(true, std::memory_order_release);
    heartbeat_.wake();
}

}  // namespace ui
