// The heartbeat: how a front end sleeps between two ticks.
//
// A tick steps the engine once. Between ticks the heartbeat sleeps until the
// first of: input on a device that the engine waits on, the next due time
// (the engine's countdowns, the caller's timers), a wake() from the front
// end (a button, a port change, closing), or a handle of the front end's
// own (standard input). The caller then runs one tick at once.
//
// Pacing (beat()). A state that advances by itself asks for `again`: the
// next tick follows kMinTickMs later and nothing cuts that pause short, so
// every level that a boot loader samples (the RTS/DTR steps) lasts at least
// that long. A state that waits for a byte or a countdown sleeps until it
// comes. A state that rests (Ready) with nothing due asks for nothing and
// sleeps until it is woken: no periodic wake-up at all.
//
// The wait is behind the installed clock. On the system clock it is the
// operating system's, through a WaitBackend (poll() on POSIX). On a
// ManualClock it never blocks: it looks at the handles once and then jumps
// virtual time straight to the earliest due time, a simulated device's next
// arrival included, so a whole write still runs in milliseconds.
//
// One heartbeat can serve several devices (several engines in one thread):
// a wait takes up to kMaxWaitHandles inputs and extra handles together.
// wait() runs on one thread; wake() may come from any thread, and on POSIX
// from a signal handler.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/serialDevice.h"

namespace platform {

// The shortest pause between two ticks of a state that advances by itself.
inline constexpr std::uint32_t kMinTickMs = 1;
// Inputs plus extra handles in one wait; the backend's own wake handle
// comes on top (Windows waits on at most 64 objects).
inline constexpr std::size_t kMaxWaitHandles = 63;

// What a tick's owner waits for before its next tick.
struct TickNeed {
    // It advances by itself: the next tick after kMinTickMs.
    bool again = false;
    // A countdown runs out after this long (0: due now).
    std::optional<std::uint32_t> withinMs;
    // Input on this device ends the wait.
    std::optional<InputWait> input;
    // So does this one of the front end's own (the window's watch on the
    // serial devices coming and going); not a gang's.
    std::optional<InputWait> alsoInput;
};

// The operating system's half of the wait, one per OS
// (posix/heartbeat_posix.cpp; the Windows one waits with
// WaitForMultipleObjects on its wake event and the handles).
class WaitBackend {
public:
    virtual ~WaitBackend() = default;
    struct Result {
        std::uint64_t ready = 0;  // bit i: handles[i] is readable or signalled (or hung up)
        bool woken = false;       // wake() ended the wait; its signal is consumed
        bool timedOut = false;
    };
    // Blocks until one of `handles` is ready, wake() is called (only when
    // `wakeable`; otherwise a wake stays pending for a later wait), or
    // `timeoutMs` has passed (none: no limit). At most kMaxWaitHandles
    // handles. A failure of the OS call ends the wait as a timeout, after
    // at most kMinTickMs, so a caller never spins.
    virtual Result wait(std::span<const NativeHandle> handles, std::optional<std::uint32_t> timeoutMs,
                        bool wakeable) = 0;
    // Ends the current wakeable wait, or the next one. Any thread; on POSIX
    // also async-signal-safe.
    virtual void wake() = 0;
};

// The operating system's backend.
std::unique_ptr<WaitBackend> makeSystemWaitBackend();

class Heartbeat {
public:
    explicit Heartbeat(std::unique_ptr<WaitBackend> backend = makeSystemWaitBackend());
    ~Heartbeat();
    Heartbeat(const Heartbeat&) = delete;
    Heartbeat& operator=(const Heartbeat&) = delete;

    struct Wait {
        std::optional<std::uint32_t> timeoutMs;  // none: no limit
        std::span<const InputWait> inputs;       // input on any of them ends the wait
        std::span<const NativeHandle> extras;    // the caller's own handles (standard input)
        bool wakeable = true;                    // false: a pause that wake() does not cut short
    };
    struct Woke {
        // Its time limit ended it: the caller's, a device's due tick, or
        // the minimum tick of a device that can only be polled.
        bool timedOut = false;
        bool woken = false;         // by wake()
        std::uint64_t inputs = 0;   // bit i: inputs[i] has input, or may have by now
        std::uint64_t extras = 0;   // bit i: extras[i] is ready
        // Nothing could ever end this wait: no time limit, no input that can
        // arrive, and not wakeable, or on a ManualClock nothing due at all.
        // The call returns at once instead of hanging.
        bool never = false;
    };
    Woke wait(const Wait& w);

    // The sleep after a tick: a kMinTickMs pause when `need.again`, else a
    // wait for the need's inputs, the earlier of its countdown and
    // `timersDueIn` (the caller's timers), a wake() or `extras`.
    Woke beat(const TickNeed& need, std::optional<std::uint32_t> timersDueIn = std::nullopt,
              std::span<const NativeHandle> extras = {});

    void wake();

    // Counts since construction, for tests and benchmarks.
    struct Stats {
        std::uint64_t waits = 0;     // wait() calls, beat() included
        std::uint64_t timeouts = 0;  // ended by their time limit (pauses included)
        std::uint64_t inputs = 0;    // ended by input
        std::uint64_t wakes = 0;     // ended by wake()
        std::uint64_t extras = 0;    // ended by an extra handle
        std::uint64_t nevers = 0;    // returned `never`
    };
    const Stats& stats() const { return stats_; }

private:
    Woke waitVirtual(const Wait& w, std::uint32_t now);
    Woke count(Woke w);

    std::unique_ptr<WaitBackend> backend_;
    Stats stats_;
};

}  // namespace platform
