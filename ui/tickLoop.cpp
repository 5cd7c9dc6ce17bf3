#include "ui/tickLoop.h"

#include <functional>
#include <utility>

#include "shell/writer.h"

namespace ui {

platform::TickNeed windowTickNeed(shell::Writer& writer, bool closing) {
    if (closing) return {};  // the thread is told to stop: nothing to wait for but that
    return writer.tickNeed();
}

namespace {

std::atomic<int> g_stopSignal{0};
std::atomic<int> g_stopCount{0};
std::atomic<StopPoke> g_stopPoke{nullptr};

struct StopResponder {
    const void* owner = nullptr;
    std::function<void()> respond;
};

StopResponder& stopResponder() {
    static StopResponder responder;
    return responder;
}
std::atomic<TickLoop*> g_stopWakes{nullptr};
std::atomic<platform::Heartbeat*> g_stopHeartbeat{nullptr};

}  // namespace

void noteStopRequest(int signalNumber) {
    int none = 0;
    g_stopSignal.compare_exchange_strong(none, signalNumber != 0 ? signalNumber : -1);
    g_stopCount.fetch_add(1);
    if (TickLoop* loop = g_stopWakes.load()) loop->wake();  // a write to the heartbeat's eventfd
    if (platform::Heartbeat* h = g_stopHeartbeat.load()) h->wake();
    if (StopPoke poke = g_stopPoke.load()) poke();
}

void pokeOnStopRequest(StopPoke poke) { g_stopPoke.store(poke); }

void setStopResponder(const void* owner, std::function<void()> responder) {
    stopResponder() = {owner, std::move(responder)};
}

void clearStopResponder(const void* owner) {
    if (stopResponder().owner == owner) stopResponder() = {};
}

void serveStopRequest() {
    if (g_stopCount.load() == 0) return;
    // A copy: the responder may end what set it.
    const std::function<void()> responder = stopResponder().respond;
    if (responder) responder();
}

void wakeOnStopRequest(platform::Heartbeat* heartbeat) { g_stopHeartbeat.store(heartbeat); }

int stopRequestNoted() { return g_stopSignal.load(); }
int stopRequestCount() { return g_stopCount.load(); }
void clearStopRequest() {
    g_stopSignal.store(0);
    g_stopCount.store(0);
}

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
