// The console's output queue: posting never waits for a held sink, lines
// keep their order, status lines coalesce to the latest, and a full queue
// drops lines and says how many.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/outputQueue.h"

namespace {

// A sink that stops on its first item until released, like a terminal held
// by Ctrl+S.
struct HeldSink {
    // This mutex guards the fields below, which the queue's side changes through sink() and the
    // test through release() and waitEntered().
    std::mutex m;
    std::condition_variable cv;
    bool held = true;
    bool entered = false;
    std::vector<std::string> seen;

    // The returned function keeps a pointer to this object, so the tests declare the HeldSink
    // before the queue and it is destroyed after it.
    cli::OutputQueue::Sink sink() {
        return [this](const cli::OutputItem& item) {
            std::unique_lock lock(m);
            entered = true;
            // Both waits share one condition variable but wait for different things, hence
            // notify_all. Setting `entered` before blocking is what tells the test that the first
            // item has left the queue.
            cv.notify_all();
            cv.wait(lock, [this] { return !held; });
            seen.push_back(describe(item));
        };
    }
    void waitEntered() {
        std::unique_lock lock(m);
        // The time limit turns a sink that is never called into a failure instead of a hang. The
        // assertion leaves only this helper; the test itself goes on.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [this] { return entered; }));
    }
    void release() {
        std::lock_guard lock(m);
        held = false;
        cv.notify_all();
    }
    static std::string describe(const cli::OutputItem& item) {
        switch (item.kind) {
            case cli::OutputKind::Log: return "log " + item.text;
            case cli::OutputKind::Plain: return "plain " + item.text;
            case cli::OutputKind::Error: return "err " + item.text;
            case cli::OutputKind::Status: return "status " + item.text;
            case cli::OutputKind::ClearStatus: return "clear";
            case cli::OutputKind::Dropped: return "dropped " + std::to_string(item.count);
            case cli::OutputKind::Raw: return "raw " + item.text;
            case cli::OutputKind::RawLine: return "rawline " + item.text;
            case cli::OutputKind::Frame: return "frame " + std::to_string(item.count) + " " + item.text;
        }
        return "?";
    }
};

TEST(OutputQueue, AHeldSinkHoldsNothingButItselfAndGetsTheLatestStatus) {
    HeldSink held;
    std::vector<std::string> seen;
    {
        cli::OutputQueue q(held.sink());
        q.post(cli::OutputKind::Log, "first");
        held.waitEntered();  // the sink now holds "first"
        for (int i = 0; i < 1000; ++i) q.post(cli::OutputKind::Status, "bar " + std::to_string(i));
        q.post(cli::OutputKind::Log, "second");
        q.post(cli::OutputKind::Error, "a message");
        for (int i = 0; i < 1000; ++i) q.post(cli::OutputKind::Status, "bar " + std::to_string(1000 + i));
        q.post(cli::OutputKind::Status, "bar last");
        q.post(cli::OutputKind::ClearStatus, {});
        q.post(cli::OutputKind::Status, "prompt");
        // The first batch loses 999 lines and "bar 999" survives, because a log line follows it.
        // The second loses 1000 to "bar last", which ClearStatus then replaces in turn: 999 + 1000
        // + 1 = 2000.
        EXPECT_EQ(q.coalesced(), 2000u);
        held.release();
        q.drain();
        seen = held.seen;
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"log first", "status bar 999", "log second", "err a message", "clear",
                                              "status prompt"}));
}

TEST(OutputQueue, AFullQueueDropsLinesCountsThemAndGoesOn) {
    HeldSink held;
    cli::OutputQueue q(held.sink(), 10);
    q.post(cli::OutputKind::Log, "held");
    held.waitEntered();
    q.post(cli::OutputKind::Log, "12345");
    q.post(cli::OutputKind::Log, "67890");  // 10 bytes wait now
    for (int i = 0; i < 5; ++i) q.post(cli::OutputKind::Plain, "x");
    q.post(cli::OutputKind::RawLine, "a gang's line");
    // Past the limit still: a failure must reach the operator once the
    // terminal moves on, and the others carry the screen's state.
    q.post(cli::OutputKind::Error, "unit 1 failed");
    q.post(cli::OutputKind::Log, "y");
    q.post(cli::OutputKind::Status, "status lines are never dropped");
    q.post(cli::OutputKind::Raw, "up 1");
    q.post(cli::OutputKind::Frame, "rows", 1);
    EXPECT_EQ(q.dropped(), 7u);
    held.release();
    q.drain();
    q.post(cli::OutputKind::Log, "after");
    q.drain();
    std::lock_guard lock(held.m);
    EXPECT_EQ(held.seen, (std::vector<std::string>{"log held", "log 12345", "log 67890", "dropped 6",
                                                   "err unit 1 failed", "dropped 1",
                                                   "status status lines are never dropped", "raw up 1",
                                                   "frame 1 rows", "log after"}));
}

// The program ends right after drain(): had it returned while the sink
// still wrote the last item, that line would be lost at exit.
TEST(OutputQueue, DrainReturnsOnlyOnceTheLastItemIsWritten) {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false;
    std::vector<std::string> written;
    cli::OutputQueue q([&](const cli::OutputItem& item) {
        {
            std::lock_guard lock(m);
            entered = true;
        }
        cv.notify_all();
        // A slow terminal: the write takes a while after the queue let go.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::lock_guard lock(m);
        written.push_back(item.text);
    });
    q.post(cli::OutputKind::Error, "the last line");
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
    }
    q.drain();  // nothing waits in the queue now; the sink still holds the line
    std::lock_guard lock(m);
    EXPECT_EQ(written, std::vector<std::string>{"the last line"});
}

TEST(OutputQueue, AFrameReplacesTheOneWaitingAndKeepsItsMoveUp) {
    HeldSink held;
    cli::OutputQueue q(held.sink());
    q.post(cli::OutputKind::Raw, "erase");
    held.waitEntered();
    // The number is how many rows to move up before drawing. "third" replaces this frame but must
    // keep its 0: nothing has been drawn yet, so moving up 2 would overwrite what stands above.
    q.post(cli::OutputKind::Frame, "first", 0);  // drawn where the cursor is
    q.post(cli::OutputKind::Frame, "second", 2);  // over the first
    q.post(cli::OutputKind::Frame, "third", 2);
    q.post(cli::OutputKind::Raw, "up 2");
    q.post(cli::OutputKind::RawLine, "a line");
    // The raw items in between end the merging, so this frame starts a new group and lends its 0
    // to "fifth".
    q.post(cli::OutputKind::Frame, "fourth", 0);
    q.post(cli::OutputKind::Frame, "fifth", 2);
    held.release();
    q.drain();
    std::lock_guard lock(held.m);
    EXPECT_EQ(held.seen, (std::vector<std::string>{"raw erase", "frame 0 third", "raw up 2", "rawline a line",
                                                   "frame 0 fifth"}));
}

TEST(OutputQueue, TheEndShowsEverythingPosted) {
    std::vector<std::string> seen;
    {
        // Nothing here calls drain: the queue's destructor at the closing brace has to deliver
        // what is left, and only after it may `seen` be read without a lock.
        cli::OutputQueue q([&](const cli::OutputItem& item) { seen.push_back(item.text); });
        for (int i = 0; i < 100; ++i) q.post(cli::OutputKind::Log, std::to_string(i));
    }
    ASSERT_EQ(seen.size(), 100u);
    EXPECT_EQ(seen.back(), "99");
}

}  // namespace
