#include "ui/tickLoop.h"

#include "shell/writer.h"

namespace ui {

platform::TickNeed windowTickNeed(shell::Writer& writer, bool closing) {
    if (closing) return {};  // the thread is told to stop: nothing to wait for but that
    return writer.tickNeed();
}

TickLoop::TickLoop(std::unique_ptr<platform::WaitBackend> backend) : heartbeat_(std::move(backend)) {}

void TickLoop::run(const std::function<bool()>& handOver) {
    while (!stopRequested()) {
        if (!handOver()) break;
        if (stopRequested()) break;
        platform::TickNeed need;
        std::optional<std::uint32_t> timers;
        {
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
    stop_.store(true, std::memory_order_release);
    heartbeat_.wake();
}

}  // namespace ui
