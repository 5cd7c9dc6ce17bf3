// The sequence engine: one numbered state machine (states 0..39) that runs
// the whole life of the tool and every write.
//
// step() does the work of the current state once and returns; the engine
// never waits for a reply. Its one pause is the 100 ms drain of states 13
// and 15. Every error sets an error code and state 3 (Standby); the next
// step closes the link and returns to Ready (7). The caller reports the code
// and clears it; an uncleared code is returned by every later step.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "image/imageStore.h"
#include "link/serialLink.h"
#include "platform/heartbeat.h"
#include "seq/failure.h"
#include "seq/states.h"
#include "seq/storedImage.h"

namespace seq {
class PacketBuilder;
class Engine;
}

namespace seq::testing {
image::ImageStore& imageStore(seq::Engine& engine);
void setUnitCount(seq::Engine& engine, std::int32_t n);
}  // namespace seq::testing

namespace seq {

class Engine {
public:
    // `source` is the image that state 2 loads.
    explicit Engine(const StoredImage& source = builtInImage(), platform::TimerHost* timerHost = nullptr);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // State and error numbers compare with their names in seq/states.h.

    // Advances by one step; returns the error code held after it (0: none).
    std::int32_t step();
    // What the next step waits for, read between steps: `again` for a state
    // that advances by itself; the radio's byte and the step timer for a
    // state that has sent and now waits; the countdown alone for a pause;
    // nothing at all in Ready, which moves only by start(). After start()
    // or cancel() the next step is due at once (the caller wakes its
    // heartbeat).
    platform::TickNeed tickNeed();
    // Ready (7) -> Start (8). The caller calls it only in state 7.
    void start();
    // Stops a write: lines off, port closed, progress 0, state 3.
    void cancel();
    bool canStart() const;   // state 3 or 7
    bool canCancel() const;  // any state but 1, 2, 3 and 7
    std::int32_t state() const;
    std::int32_t progress() const;   // 0..255
    std::int32_t unitCount() const;  // 0..999998; shown plus 1
    bool isLoaded() const;
    void clearError();
    void setPortNumber(std::int32_t n);
    const image::ImageStore& image() const;
    // The 100 ms drain of states 13 and 15 holds the calling thread within
    // one step. With `inSteps` the state waits for it over its steps
    // instead, and returns between them, so that other engines on the same
    // thread go on meanwhile; the radio sees the same lines, pause and rate.
    void setDrainInSteps(bool inSteps);
    // How many boot sequences a write may run before states 17 and 18 give
    // up with error 4 (0: no limit; 1, the default: one, no other). Another
    // attempt follows only while the radio has sent nothing at all since
    // the write started (bytes the drains throw away do not count): both
    // lines go off for half a second, the port returns to 9600 baud, and
    // the sequence starts again at state 10, so the radio sees the same
    // line steps and boot commands as in a new write. The port stays open.
    void setConnectAttempts(std::int32_t attempts);
    // Heard when the built-in image fails its start-address check in state
    // 2, just before the process aborts (status 3, no clean-up): the front
    // end's moment to say so.
    void setOnImageRejected(std::function<void()> heard);

    // Beyond the operator's view: for the command-line writer's progress and
    // report, and for tests.
    std::int32_t portNumber() const;
    std::int32_t errorCode() const;
    std::int32_t blocksToSend() const;  // non-blank blocks counted in state 30
    std::int32_t blocksAcked() const;
    const std::array<std::uint8_t, 4>& identityBytes() const;
    // Why the last write failed; empty until one fails, and again from the
    // next start().
    const Failure& failure() const;
    // A written unit whose device went away after its last frame had gone
    // out (in the release, states 36 to 38): the radio holds the whole
    // image, so the unit is written whenever the loss is seen, and this says
    // what happened (its error code stays 0). Empty otherwise, and again from
    // the next start().
    const Failure& lateFailure() const;
    // Boot sequences begun in the current (or last) write: 0 until the port
    // has opened, then 1, and one more with each attempt.
    std::int32_t connectAttempts() const;
    // Whether the radio has sent any byte since the write started.
    bool radioAnswered() const;
    comm::SerialLink& link();

private:
    // Tests reach the store and the counter through seq/engineTesting.h.
    friend image::ImageStore& seq::testing::imageStore(Engine& engine);
    friend void seq::testing::setUnitCount(Engine& engine, std::int32_t n);

    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace seq
