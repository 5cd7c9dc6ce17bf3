/*
 * Passes output items from the posting threads to one thread that runs the sink. post() merges or
 * drops items under the mutex and wakes drainLoop(), which takes them from the front one by one
 * and calls the sink with the mutex released. waitingBytes_ follows the text still in the queue,
 * without the item the sink is holding.
 */
#include "cli/outputQueue.h"

namespace cli {

namespace {
bool droppable(OutputKind k) { return k == OutputKind::Log || k == OutputKind::Plain || k == OutputKind::RawLine; }
}  // namespace

// thread_ is declared last in the class, so the loop starts only once the mutex, the conditions
// and the queue exist.
OutputQueue::OutputQueue(Sink sink, std::size_t limitBytes)
    : sink_(std::move(sink)), limitBytes_(limitBytes), thread_([this] { drainLoop(); }) {}

OutputQueue::~OutputQueue() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so the loop cannot miss it between testing its condition and falling
        // asleep.
        ending_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void OutputQueue::post(OutputKind kind, std::string text, std::uint32_t count) {
    {
        std::lock_guard lock(mutex_);
        if (kind == OutputKind::Frame && !items_.empty() && items_.back().kind == OutputKind::Frame) {
            OutputItem& waiting = items_.back();
            waitingBytes_ = waitingBytes_ - waiting.text.size() + text.size();
            waiting.text = std::move(text);  // over the same screen: its count stays
            ++coalesced_;
            return;
        }
        if (kind == OutputKind::Status || kind == OutputKind::ClearStatus) {
            // The screen shows only the latest: a status line not drawn yet
            // is worth nothing once a newer one (or its erasure) comes.
            if (!items_.empty() && items_.back().kind == OutputKind::Status) {
                waitingBytes_ -= items_.back().text.size();
                items_.pop_back();
                ++coalesced_;
            }
        } else if (droppable(kind) && waitingBytes_ + text.size() > limitBytes_) {
            ++dropped_;
            if (!items_.empty() && items_.back().kind == OutputKind::Dropped)
                ++items_.back().count;
            else
                items_.push_back({OutputKind::Dropped, {}, 1});
            return;
        }
        waitingBytes_ += text.size();
        items_.push_back({kind, std::move(text), count});
    }
    wake_.notify_one();
}

void OutputQueue::drain() {
    std::unique_lock lock(mutex_);
    drained_.wait(lock, [this] { return items_.empty() && !busy_; });
}

std::uint64_t OutputQueue::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

std::uint64_t OutputQueue::coalesced() const {
    std::lock_guard lock(mutex_);
    return coalesced_;
}

void OutputQueue::drainLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return ending_ || !items_.empty(); });
        // Tested instead of ending_, so items still waiting at the end are shown first.
        if (items_.empty()) return;  // ending, and all of it shown
        OutputItem item = std::move(items_.front());
        items_.pop_front();
        waitingBytes_ -= item.text.size();
        // Set before the mutex is released; otherwise drain() could see an empty queue and return
        // while the last item is still being written.
        busy_ = true;
        lock.unlock();
        if (sink_) sink_(item);  // may block as long as the terminal likes
        lock.lock();
        busy_ = false;
        if (items_.empty()) drained_.notify_all();
    }
}

}  // namespace cli
