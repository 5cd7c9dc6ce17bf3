// Drives an engine in virtual time the way the front ends do: a heartbeat
// sleeps as the engine's tickNeed() asks (or until the link's pump timer on
// the RunLoop is due), then the due timers fire and the engine steps once.
// Errors are recorded with the state that raised them and cleared, as the
// status display does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/heartbeat.h"
#include "platform/tick.h"
#include "platform/timer.h"
#include "seq/engine.h"
#include "seq/storedImage.h"
#include "fakeRadio.h"

namespace rig {

// A stored image made from plain bytes, kept alive for the engine.
struct OwnedImage {
    std::vector<std::uint8_t> stored;
    StoredImage descriptor{};
    OwnedImage(std::int32_t first, std::vector<std::uint8_t> plain) : stored(std::move(plain)) {
        unscramble(stored.data(), static_cast<std::int32_t>(stored.size()));
        descriptor = {first, first + static_cast<std::int32_t>(stored.size()) - 1, stored.data()};
    }
};

struct ErrorSeen {
    std::int32_t code;
    std::int32_t state;  // the state the failing step started in
    std::uint32_t tick;
};

struct Rig {
    platform::ManualClock clock{0x7FFF0000u};  // wraps during long runs
    platform::ScopedClock useClock{clock};
    platform::RunLoop loop;
    fake::FakeRadio radio;
    seq::Engine engine;
    platform::Heartbeat heart;

    std::vector<ErrorSeen> errors;
    std::vector<std::int32_t> trail;  // every state entered, in order
    std::uint64_t steps = 0;
    bool clearErrors = true;
    std::function<void(std::int32_t s0)> beforeStep;
    std::function<void(std::int32_t s0)> afterStep;

    explicit Rig(const StoredImage& image = builtInImage()) : engine(image, &loop) {
        engine.link().setPortOpener(radio.opener());
        radio.engineState = [this] { return engine.state(); };
    }

    // One beat and the step after it; the sleep ends after `limitMs` at
    // the latest (Ready with nothing due would sleep for ever).
    void beatOnce(std::uint32_t limitMs) {
        const std::optional<std::uint32_t> timers = loop.nextDueIn();
        heart.beat(engine.tickNeed(), timers ? std::min(*timers, limitMs) : limitMs);
        loop.runDue();
        tick();
    }

    void tick() {
        const std::int32_t s0 = engine.state();
        if (beforeStep) beforeStep(s0);
        const std::int32_t e = engine.step();
        ++steps;
        if (e != 0) {
            errors.push_back({e, s0, platform::tickCount()});
            if (clearErrors) engine.clearError();
        }
        if (trail.empty() || trail.back() != engine.state()) trail.push_back(engine.state());
        if (afterStep) afterStep(s0);
    }

    bool runUntil(const std::function<bool()>& done, std::uint32_t maxMs = 200000) {
        const std::uint32_t start = platform::tickCount();
        for (;;) {
            if (done()) return true;
            const std::uint32_t elapsed = platform::tickCount() - start;
            if (elapsed >= maxMs) return false;
            beatOnce(maxMs - elapsed);
        }
    }
    void runFor(std::uint32_t ms) { runUntil([] { return false; }, ms); }
    bool runUntilState(std::int32_t s, std::uint32_t maxMs = 200000) {
        return runUntil([&] { return engine.state() == s; }, maxMs);
    }
    // Runs exactly one step, when the heartbeat would (at most 1 s on).
    void stepOnce() { beatOnce(1000); }
    // From construction (or anywhere idle) to Ready.
    bool toReady() { return runUntilState(7); }
    // Starts a write and runs it until it is back in Ready.
    bool writeOnce(std::uint32_t maxMs = 600000) {
        engine.start();
        stepOnce();
        return runUntilState(7, maxMs);
    }
    bool linesOffAndClosed() const {
        if (radio.isOpen || radio.lines.empty()) return false;
        const auto& last = radio.lines.back();
        return last.rts == platform::LineControl::Off && last.dtr == platform::LineControl::Off;
    }
};

}  // namespace rig
