// Console output off the writer's thread. A terminal can hold a write for
// as long as it likes (Ctrl+S, a QuickEdit selection on Windows, a slow
// console under wine), and the engine must not wait with it: the radio
// times out while its acknowledgement sits unread. So the writer's thread
// only posts what is to be shown, and a thread of the queue's own hands it
// to the sink, which does the blocking writes.
//
// Posting never waits for the sink. Lines keep their order across both
// streams (they share one screen). A status line replaces a status line
// still waiting at the end of the queue, so a held terminal gets the latest
// progress once it moves on, not every redraw it missed. Past `limitBytes`
// of waiting lines, further lines are dropped and counted, and the sink is
// told how many in their place; messages, status lines, frames and raw
// controls are never dropped (messages must be seen, and the others cost
// one slot at most or carry the cursor's place).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace cli {

enum class OutputKind {
    Log,          // a finished log line: the status line makes way for it
    Plain,        // a line of output as it stands
    Error,        // a line for the error stream
    Status,       // the status line, redrawn in place
    ClearStatus,  // the status line erased
    Dropped,      // `count` lines were dropped here; the sink says so
    // Bytes as they stand, for a display that draws for itself (a gang):
    Raw,      // cursor controls and the like
    RawLine,  // whole lines of output
    // Lines redrawn at the bottom, `count` of them to be moved up over
    // first. One replaces another still waiting at the queue's end and
    // keeps that one's count, since both were drawn over the same screen.
    Frame,
};

struct OutputItem {
    OutputKind kind = OutputKind::Plain;
    std::string text;
    std::uint32_t count = 0;  // Dropped and Frame
};

inline constexpr std::size_t kOutputQueueLimitBytes = 256 * 1024;

class OutputQueue {
public:
    using Sink = std::function<void(const OutputItem&)>;

    // `sink` runs on the queue's own thread, one item at a time.
    explicit OutputQueue(Sink sink, std::size_t limitBytes = kOutputQueueLimitBytes);
    // Hands everything posted to the sink, then ends the thread.
    ~OutputQueue();
    OutputQueue(const OutputQueue&) = delete;
    OutputQueue& operator=(const OutputQueue&) = delete;

    // Never waits for the sink.
    void post(OutputKind kind, std::string text, std::uint32_t count = 0);
    // Waits until the sink has had everything posted so far.
    void drain();

    // Lines dropped because the queue was full, over the queue's life.
    std::uint64_t dropped() const;
    // Status lines that a later one replaced before the sink saw them.
    std::uint64_t coalesced() const;

private:
    void drainLoop();

    Sink sink_;
    std::size_t limitBytes_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;     // something posted, or the end
    std::condition_variable drained_;  // the sink went idle with nothing waiting
    std::deque<OutputItem> items_;
    std::size_t waitingBytes_ = 0;
    bool busy_ = false;  // the sink holds an item
    bool ending_ = false;
    std::uint64_t dropped_ = 0;
    std::uint64_t coalesced_ = 0;
    std::thread thread_;
};

}  // namespace cli
