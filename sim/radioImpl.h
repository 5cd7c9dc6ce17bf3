// The simulated radio's insides, shared by the files that each hold one of
// its jobs: radio.cpp the front-end calls and the bookkeeping of units,
// events and violations; lineSequence.cpp the modem-line sequence that
// boots and releases the loader; loader.cpp the boot loader's protocol and
// its flash; linkFaults.cpp which request a link fault belongs to. Only
// sim/ includes this.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/tick.h"
#include "sim/radio.h"
#include "sim/wire.h"

namespace sim {

struct Radio::Impl {
    enum class Phase : std::uint8_t {
        Idle,  // not in the boot loader
        Boot1,
        Boot2,
        Sync,
        Start,
        Bitrate1,
        Bitrate2,
        Identity,
        Accept,
        Blocks,  // block packets, then the sum packet
        Final,
        Done,
    };

    // What the lines have done to the radio so far.
    enum class LineState : std::uint8_t {
        Running,       // normal operation
        ResetHeld,     // RTS on, DTR off
        ResetBootSel,  // RTS on, DTR on: the loader starts when reset is released
        Loader,        // boot loader running
        Releasing,     // reset held again with DTR off: normal operation follows
        Confused,      // an out-of-order step; only a reset into normal operation clears it
    };

    explicit Impl(RadioOptions o) : options(std::move(o)), lastTick(platform::tickCount()) {
        if (options.faults.has(FaultKind::Instant)) options.baudEmulation = false;
        flash.assign(wire::kFlashBytes, 0xFF);
    }

    RadioOptions options;
    std::uint32_t lastTick;
    std::uint64_t now = 0;

    std::vector<Event> timeline;
    std::vector<Violation> violations;
    struct Unit {
        UnitReport report;
        std::uint64_t wireNsTo = 0;
        std::uint64_t wireNsFrom = 0;
    };
    std::vector<Unit> units;
    std::uint32_t ended = 0;
    bool unitActive = false;
    std::vector<std::uint8_t> flash;

    // Host side as the radio sees it.
    bool hostOpen = false;
    bool rts = false;
    bool dtr = false;
    bool formatOk = true;
    std::uint32_t hostBaud = 0;
    std::uint32_t lineAttempts[2] = {0, 0};
    // Boot sequences heard so far (first boot commands), for unseated=N.
    std::uint32_t bootSequences = 0;
    // Whether the loader has sent anything since it last started.
    bool sentSinceStart = false;

    // Loader.
    LineState lineState = LineState::Running;
    Phase phase = Phase::Idle;
    bool silent = false;
    std::uint32_t radioBaud = wire::kBootBaud;
    std::size_t bootPos = 0;
    wire::FrameDecoder decoder;
    std::vector<std::uint8_t> msg;
    bool msgDone = false;
    int identityIndex = 3;
    std::uint32_t blocks = 0;
    std::optional<std::uint32_t> lastBlock;

    std::deque<Reply> replies;

    Unit* unit() { return unitActive ? &units.back() : nullptr; }
    std::uint32_t unitNumber() const { return unitActive ? units.back().report.number : 0; }

    // Bookkeeping (radio.cpp).
    void note(EventKind kind, std::string text, std::uint64_t t);
    void ensureUnit(std::uint64_t t);
    void endUnit(std::uint64_t t, const std::string& why);
    void violation(std::uint64_t t, const std::string& what, const std::string& phaseOverride = {});

    // Lines (lineSequence.cpp).
    void onLines(bool newRts, bool newDtr, std::uint64_t t);
    static std::string linesText(bool rts, bool dtr);

    // The loader (loader.cpp).
    void resetLoader();
    void startLoader(std::uint64_t t, bool noteIt = true);
    std::string phaseLabel() const;
    void reply(Step step, std::uint32_t occurrence, std::optional<std::uint8_t> byte, std::uint64_t t,
               std::uint64_t extraNs = 0);
    void send(std::uint8_t b, std::uint64_t at, const std::string& label);
    std::uint8_t expectedMode() const;
    std::size_t expectedLength() const;
    void onByte(std::uint8_t b, std::uint32_t baud, std::uint64_t t);
    void onMessageByte(std::uint8_t v, std::uint64_t t);
    void onFrameEnd(std::uint64_t t);
    std::string msgText() const;
    bool expectByte(std::uint8_t want, const char* what, std::uint64_t t);
    void handleMessage(std::uint64_t t);
    void onBlock(std::uint64_t t);
    void onSum(std::uint64_t t);
    static std::string addressText(std::uint32_t a);
    static std::string sumText(std::uint16_t s);

    // Link faults (linkFaults.cpp).
    bool boundary() const;
    std::optional<std::pair<Step, std::uint32_t>> classify(const std::uint8_t* bytes, std::size_t n) const;
};

}  // namespace sim
