// The boot loader's side of the exchange: line sequence, protocol phases,
// flash and the bookkeeping of what the host did. See radio.h.
#include "sim/radio.h"

#include <algorithm>
#include <cstdio>
#include <deque>

#include "platform/tick.h"
#include "sim/wire.h"

namespace sim {

namespace {

using wire::hexByte;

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

constexpr std::uint8_t kStrayByte = 0xE5;  // not one of the loader's replies

std::string linesText(bool rts, bool dtr) {
    return std::string("RTS ") + (rts ? "on" : "off") + ", DTR " + (dtr ? "on" : "off");
}

bool lineOn(platform::LineControl c) { return c == platform::LineControl::On; }

}  // namespace

const char* eventKindName(EventKind kind) {
    switch (kind) {
        case EventKind::Open: return "open";
        case EventKind::Close: return "close";
        case EventKind::Config: return "config";
        case EventKind::Lines: return "lines";
        case EventKind::Loader: return "loader";
        case EventKind::Frame: return "frame";
        case EventKind::Request: return "request";
        case EventKind::Reply: return "reply";
        case EventKind::Violation: return "violation";
        case EventKind::Fault: return "fault";
        case EventKind::Unit: return "unit";
    }
    return "?";
}

struct Radio::Impl {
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

    // ---- bookkeeping ----

    Unit* unit() { return unitActive ? &units.back() : nullptr; }
    std::uint32_t unitNumber() const { return unitActive ? units.back().report.number : 0; }

    void note(EventKind kind, std::string text, std::uint64_t t) {
        timeline.push_back(Event{t / 1000, unitNumber(), kind, std::move(text)});
        if (unitActive) units.back().report.endUs = t / 1000;
    }

    void ensureUnit(std::uint64_t t) {
        if (unitActive) return;
        Unit u;
        u.report.number = static_cast<std::uint32_t>(units.size() + 1);
        u.report.startUs = u.report.endUs = t / 1000;
        units.push_back(u);
        unitActive = true;
        if (options.freshFlashPerUnit) flash.assign(wire::kFlashBytes, 0xFF);
        silent = false;
        lineAttempts[0] = lineAttempts[1] = 0;
        note(EventKind::Unit, "unit " + std::to_string(u.report.number) + " begins", t);
    }

    void endUnit(std::uint64_t t, const std::string& why) {
        if (unitActive) {
            Unit& u = units.back();
            note(EventKind::Unit, "unit " + std::to_string(u.report.number) + " ends: " + why, t);
            u.report.ended = true;
            u.report.flashSum = wire::sum16(flash.data(), flash.size());
            unitActive = false;
            ++ended;
        }
        resetLoader();
        lineState = LineState::Running;
        if (!options.checkLines && hostOpen) startLoader(t, false);
    }

    void resetLoader() {
        phase = Phase::Idle;
        radioBaud = wire::kBootBaud;
        bootPos = 0;
        decoder.reset();
        msg.clear();
        msgDone = false;
        identityIndex = 3;
        blocks = 0;
        lastBlock.reset();
    }

    void startLoader(std::uint64_t t, bool noteIt = true) {
        resetLoader();
        phase = Phase::Boot1;
        if (noteIt) note(EventKind::Loader, "boot loader started, listening at 9600 baud", t);
    }

    std::string phaseLabel() const {
        switch (phase) {
            case Phase::Idle: return "lines";
            case Phase::Boot1: return "boot:1";
            case Phase::Boot2: return "boot:2";
            case Phase::Sync: return "sync";
            case Phase::Start: return "start";
            case Phase::Bitrate1: return "bitrate:1";
            case Phase::Bitrate2: return "bitrate:2";
            case Phase::Identity: return "identity:" + std::to_string(4 - identityIndex);
            case Phase::Accept: return "accept";
            case Phase::Blocks:
                if (msg.size() >= 3 && msg[2] == wire::kPacketSum) return "sum";
                return "block:" + std::to_string(blocks + 1);
            case Phase::Final: return "release";
            case Phase::Done: return "done";
        }
        return "?";
    }

    void violation(std::uint64_t t, const std::string& what, const std::string& phaseOverride = {}) {
        if (silent) return;
        ensureUnit(t);
        Violation v{t / 1000, unitNumber(), phaseOverride.empty() ? phaseLabel() : phaseOverride, what};
        note(EventKind::Violation, v.phase + ": " + what, t);
        violations.push_back(v);
        ++units.back().report.violations;
        silent = true;
    }

    // ---- replies ----

    void reply(Step step, std::uint32_t occurrence, std::optional<std::uint8_t> byte, std::uint64_t t,
               std::uint64_t extraNs = 0) {
        if (silent) return;
        const std::string label = std::string(stepName(step)) + ":" + std::to_string(occurrence);
        std::uint64_t delayNs = std::uint64_t{options.replyDelayUs} * 1000 + extraNs;
        std::uint32_t strays = 0;
        for (const Fault& f : options.faults.rows) {
            if (!f.matches(step, occurrence)) continue;
            switch (f.kind) {
                case FaultKind::Silent:
                    note(EventKind::Fault, "silent from " + label, t);
                    silent = true;
                    return;
                case FaultKind::Reply:
                    byte = static_cast<std::uint8_t>(f.value);
                    note(EventKind::Fault, "reply to " + label + " replaced by " + hexByte(*byte), t);
                    break;
                case FaultKind::Stray:
                    strays += f.value;
                    note(EventKind::Fault, std::to_string(f.value) + " stray bytes before " + label, t);
                    break;
                case FaultKind::Delay:
                    delayNs += std::uint64_t{f.value} * 1000000;
                    note(EventKind::Fault, "reply to " + label + " delayed " + std::to_string(f.value) + " ms", t);
                    break;
                default:
                    break;
            }
        }
        for (std::uint32_t i = 0; i < strays; ++i) send(kStrayByte, t + delayNs, "stray");
        if (byte) send(*byte, t + delayNs, label);
    }

    void send(std::uint8_t b, std::uint64_t at, const std::string& label) {
        replies.push_back(Reply{b, at, radioBaud});
        if (Unit* u = unit()) {
            ++u->report.bytesFromRadio;
            u->wireNsFrom += byteNs(radioBaud);
        }
        note(EventKind::Reply, hexByte(b) + " (" + label + ")", at);
    }

    // ---- lines ----

    void onLines(bool newRts, bool newDtr, std::uint64_t t) {
        if (newRts == rts && newDtr == dtr) return;
        ensureUnit(t);
        const bool both = newRts != rts && newDtr != dtr;
        const bool wasRts = rts, wasDtr = dtr;
        rts = newRts;
        dtr = newDtr;
        note(EventKind::Lines, linesText(rts, dtr), t);
        if (!options.checkLines) return;

        auto outOfOrder = [&](const std::string& what) {
            violation(t, "line step out of order: " + what + " (was " + linesText(wasRts, wasDtr) + ")", "lines");
            lineState = LineState::Confused;
        };
        auto toNormal = [&](const std::string& why) {
            note(EventKind::Loader, "reset released with DTR off: normal operation", t);
            endUnit(t, why);
        };
        if (both && lineState != LineState::Confused) {
            outOfOrder("RTS and DTR changed in one step");
            return;
        }
        switch (lineState) {
            case LineState::Running:
                if (rts) {
                    lineState = LineState::ResetHeld;
                    note(EventKind::Loader, "held in reset", t);
                } else {
                    outOfOrder("DTR changed without reset held");
                }
                break;
            case LineState::ResetHeld:
                if (dtr) {
                    lineState = LineState::ResetBootSel;
                    note(EventKind::Loader, "boot mode selected", t);
                } else {
                    lineState = LineState::Running;
                    toNormal("reset without boot mode");
                }
                break;
            case LineState::ResetBootSel:
                if (!rts) {
                    lineState = LineState::Loader;
                    startLoader(t);
                } else {
                    lineState = LineState::ResetHeld;  // boot mode deselected again
                }
                break;
            case LineState::Loader:
                if (rts && !dtr) {
                    lineState = LineState::Releasing;
                    note(EventKind::Loader, "held in reset for release", t);
                } else if (!rts && wasRts) {
                    outOfOrder("RTS off while the loader runs");
                }
                // RTS on with DTR on is how the host keeps the lines through
                // the write; DTR off with reset released changes nothing.
                break;
            case LineState::Releasing:
                if (!rts) {
                    toNormal(phase == Phase::Done ? "released" : "released before completion");
                } else {
                    outOfOrder("DTR on again during release");
                }
                break;
            case LineState::Confused:
                if (!rts && !dtr) toNormal("reset after an out-of-order step");
                break;
        }
    }

    // ---- bytes ----

    std::uint8_t expectedMode() const {
        if (phase == Phase::Sync) return wire::kModeFirst;
        if (phase == Phase::Final) return wire::kModeLast;
        return wire::kModeData;
    }

    std::size_t expectedLength() const {
        switch (phase) {
            case Phase::Start: return wire::kStartWord.size();
            case Phase::Blocks: return 0;  // packet: up to FD
            default: return 1;
        }
    }

    void onByte(std::uint8_t b, std::uint32_t baud, std::uint64_t t) {
        ensureUnit(t);
        Unit& u = units.back();
        ++u.report.bytesToRadio;
        u.wireNsTo += byteNs(baud);
        if (silent) return;
        if (phase == Phase::Idle) {
            const char* where = lineState == LineState::Running ? "running normally" : "held in reset or not yet booted";
            violation(t, std::string("byte ") + hexByte(b) + " while the radio is not in its boot loader (" + where + ")");
            return;
        }
        if (phase == Phase::Done) {
            violation(t, "byte " + hexByte(b) + " after the write was complete");
            return;
        }
        if (options.checkLines && !(rts && dtr)) {
            violation(t, "byte " + hexByte(b) + " while the lines are " + linesText(rts, dtr) +
                             "; both stay on through the write");
            return;
        }
        if (baud != radioBaud) {
            violation(t, "byte sent at " + std::to_string(baud) + " baud while the loader listens at " +
                             std::to_string(radioBaud) + " (arrived garbled as " + hexByte(garble(b)) + ")");
            return;
        }
        if (phase == Phase::Boot1 || phase == Phase::Boot2) {
            const auto& cmd = phase == Phase::Boot1 ? wire::kBootCommand1 : wire::kBootCommand2;
            if (b != cmd[bootPos]) {
                violation(t, "boot command byte " + std::to_string(bootPos) + " is " + hexByte(b) + ", expected " +
                                 hexByte(cmd[bootPos]));
                return;
            }
            if (++bootPos < cmd.size()) return;
            bootPos = 0;
            if (phase == Phase::Boot1) {
                note(EventKind::Request, "first boot command", t);
                reply(Step::Boot, 1, std::nullopt, t);
                radioBaud = wire::kLoaderBaud;
                note(EventKind::Loader, "rate switched to 38400 baud", t);
                phase = Phase::Boot2;
            } else {
                note(EventKind::Request, "second boot command", t);
                reply(Step::Boot, 2, std::nullopt, t);
                phase = Phase::Sync;
                decoder.reset();
            }
            return;
        }

        switch (decoder.feed(b)) {
            case wire::FrameDecoder::Event::None:
                return;
            case wire::FrameDecoder::Event::Error:
                violation(t, decoder.error());
                return;
            case wire::FrameDecoder::Event::Mode:
                if (decoder.mode() != expectedMode()) {
                    violation(t, "mode byte " + std::to_string(decoder.mode()) + ", expected " +
                                     std::to_string(expectedMode()));
                }
                return;
            case wire::FrameDecoder::Event::Byte:
                onMessageByte(decoder.value(), t);
                return;
            case wire::FrameDecoder::Event::End:
                onFrameEnd(t);
                return;
        }
    }

    void onMessageByte(std::uint8_t v, std::uint64_t t) {
        if (msgDone) {
            violation(t, "byte " + hexByte(v) + " after the end of the request in the same send");
            return;
        }
        msg.push_back(v);
        if (phase == Phase::Blocks) {
            static constexpr std::uint8_t kStart[2] = {0xFE, 0xFE};
            if (msg.size() <= 2 && v != kStart[msg.size() - 1]) {
                violation(t, "packet byte " + std::to_string(msg.size() - 1) + " is " + hexByte(v) + ", expected 0xFE");
            } else if (msg.size() == 3 && v != wire::kPacketBlock && v != wire::kPacketSum) {
                violation(t, "packet type " + hexByte(v) + ", expected a block (0x00) or the sum (0x01)");
            } else if (msg.size() > 3 && v == wire::kFrameEnd) {
                msgDone = true;
            } else if (msg.size() >= wire::kMaxPacketBytes) {
                violation(t, "packet longer than 266 bytes without its end byte");
            }
            return;
        }
        if (msg.size() == expectedLength()) msgDone = true;
    }

    void onFrameEnd(std::uint64_t t) {
        note(EventKind::Frame,
             "frame mode " + std::to_string(decoder.mode()) + ", " + std::to_string(decoder.chunkBytes()) + " bytes",
             t);
        if (!msgDone) {
            if (decoder.chunkBytes() == wire::kMaxChunkBytes) return;  // the send goes on
            violation(t, std::string("send ended before its request was complete") +
                             (decoder.escapeOpen() ? " (inside an escape pair)" : ""));
            return;
        }
        if (decoder.escapeOpen()) {
            violation(t, "escape pair opened after the end of the request");
            return;
        }
        handleMessage(t);
        msg.clear();
        msgDone = false;
    }

    std::string msgText() const {
        std::string s;
        for (std::size_t i = 0; i < msg.size() && i < 8; ++i) s += (i ? " " : "") + hexByte(msg[i]).substr(2);
        if (msg.size() > 8) s += " ...";
        return s;
    }

    bool expectByte(std::uint8_t want, const char* what, std::uint64_t t) {
        if (msg[0] == want) return true;
        violation(t, std::string("request ") + hexByte(msg[0]) + ", expected " + hexByte(want) + " (" + what + ")");
        return false;
    }

    void handleMessage(std::uint64_t t) {
        switch (phase) {
            case Phase::Sync:
                if (!expectByte(wire::kSyncByte, "sync", t)) return;
                note(EventKind::Request, "sync 00", t);
                reply(Step::Sync, 1, wire::kSyncByte, t);
                phase = Phase::Start;
                return;
            case Phase::Start:
                if (!std::equal(msg.begin(), msg.end(), wire::kStartWord.begin())) {
                    violation(t, "start word " + msgText() + ", expected \"ZARN\"");
                    return;
                }
                note(EventKind::Request, "start word ZARN", t);
                reply(Step::Start, 1, wire::kStartReply, t);
                phase = Phase::Bitrate1;
                return;
            case Phase::Bitrate1:
                if (!expectByte(wire::kSyncByte, "bit-rate check", t)) return;
                note(EventKind::Request, "bit-rate check 00", t);
                reply(Step::Bitrate, 1, wire::kSyncByte, t);
                phase = Phase::Bitrate2;
                return;
            case Phase::Bitrate2:
                if (!expectByte(wire::kBitrateProbe, "bit-rate probe", t)) return;
                note(EventKind::Request, "bit-rate probe 55", t);
                reply(Step::Bitrate, 2, wire::kBitrateReply, t);
                phase = Phase::Identity;
                identityIndex = 3;
                return;
            case Phase::Identity: {
                const auto want = static_cast<std::uint8_t>(wire::kIdentityBase + identityIndex);
                if (!expectByte(want, "identity query", t)) return;
                note(EventKind::Request, "identity query " + hexByte(want), t);
                const auto i = static_cast<std::size_t>(identityIndex);
                if (Unit* u = unit()) {
                    u->report.identity[i] = options.identity[i];
                    u->report.identityAsked = static_cast<std::uint8_t>(u->report.identityAsked | (1u << i));
                }
                reply(Step::Identity, static_cast<std::uint32_t>(4 - identityIndex), options.identity[i], t);
                if (identityIndex == 0) phase = Phase::Accept;
                else --identityIndex;
                return;
            }
            case Phase::Accept:
                if (!expectByte(wire::kAccept, "accept", t)) return;
                note(EventKind::Request, "accept 02", t);
                reply(Step::Accept, 1, wire::kAccept, t);
                // Accepting the unit erases the flash; the ready byte says the
                // erase is done.
                flash.assign(wire::kFlashBytes, 0xFF);
                note(EventKind::Loader, "flash erased", t);
                reply(Step::Ready, 1, wire::kReady, t);
                phase = Phase::Blocks;
                return;
            case Phase::Blocks:
                if (msg[2] == wire::kPacketBlock) onBlock(t);
                else onSum(t);
                return;
            case Phase::Final:
                if (!expectByte(wire::kSyncByte, "last frame", t)) return;
                note(EventKind::Request, "last frame 00", t);
                reply(Step::Release, 1, std::nullopt, t);
                phase = Phase::Done;
                if (Unit* u = unit()) u->report.completed = !silent && u->report.violations == 0;
                return;
            default:
                return;
        }
    }

    void onBlock(std::uint64_t t) {
        std::uint32_t address = 0;
        std::array<std::uint8_t, wire::kBlockBytes> data{};
        std::string error;
        if (!wire::parseBlockPacket(msg, address, data, error)) {
            violation(t, error);
            return;
        }
        const std::string at = "block at " + addressText(address);
        if (address % wire::kBlockBytes != 0) {
            violation(t, at + " is not on a 128-byte boundary");
            return;
        }
        if (address + wire::kBlockBytes > wire::kFlashBytes) {
            violation(t, at + " lies outside the 256 KiB flash");
            return;
        }
        if (lastBlock && address == *lastBlock) {
            violation(t, at + " repeated");
            return;
        }
        if (lastBlock && address < *lastBlock) {
            violation(t, at + " out of order (after " + addressText(*lastBlock) + ")");
            return;
        }
        bool blank = true;
        for (auto b : data) blank = blank && b == 0xFF;
        if (blank) {
            violation(t, at + " is blank (all 0xFF); blank blocks are skipped");
            return;
        }
        std::copy(data.begin(), data.end(), flash.begin() + address);
        lastBlock = address;
        ++blocks;
        if (Unit* u = unit()) u->report.blocks = blocks;
        note(EventKind::Request, "block " + std::to_string(blocks) + " at " + addressText(address), t);
        std::uint64_t programNs = 0;
        for (const Fault& f : options.faults.rows)
            if (f.kind == FaultKind::ProgramDelay) programNs += std::uint64_t{f.value} * 1000000;
        reply(Step::Block, blocks, wire::kAck, t, programNs);
    }

    void onSum(std::uint64_t t) {
        std::uint16_t sum = 0;
        std::string error;
        if (!wire::parseSumPacket(msg, sum, error)) {
            violation(t, error);
            return;
        }
        if (Unit* u = unit()) u->report.hostSum = sum;
        const std::uint16_t mine = wire::sum16(flash.data(), flash.size());
        if (sum != mine) {
            violation(t, "sum " + sumText(sum) + " does not match the flash (" + sumText(mine) + ")");
            return;
        }
        note(EventKind::Request, "sum " + sumText(sum), t);
        reply(Step::Sum, 1, wire::kAck, t);
        phase = Phase::Final;
    }

    static std::string addressText(std::uint32_t a) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%05X", a);
        return text;
    }
    static std::string sumText(std::uint16_t s) {
        char text[8];
        std::snprintf(text, sizeof text, "0x%04X", s);
        return text;
    }

    // ---- link faults ----

    bool boundary() const {
        switch (phase) {
            case Phase::Idle:
            case Phase::Done:
                return false;
            case Phase::Boot1:
            case Phase::Boot2:
                return bootPos == 0;
            default:
                return decoder.idle() && !decoder.escapeOpen() && msg.empty();
        }
    }

    std::optional<std::pair<Step, std::uint32_t>> classify(const std::uint8_t* bytes, std::size_t n) const {
        switch (phase) {
            case Phase::Boot1: return std::pair{Step::Boot, 1u};
            case Phase::Boot2: return std::pair{Step::Boot, 2u};
            case Phase::Sync: return std::pair{Step::Sync, 1u};
            case Phase::Start: return std::pair{Step::Start, 1u};
            case Phase::Bitrate1: return std::pair{Step::Bitrate, 1u};
            case Phase::Bitrate2: return std::pair{Step::Bitrate, 2u};
            case Phase::Identity: return std::pair{Step::Identity, static_cast<std::uint32_t>(4 - identityIndex)};
            case Phase::Accept: return std::pair{Step::Accept, 1u};
            case Phase::Final: return std::pair{Step::Release, 1u};
            case Phase::Blocks: {
                // The packet type is the third restored byte of the first frame.
                wire::FrameDecoder d;
                std::size_t restored = 0;
                for (std::size_t i = 0; i < n; ++i) {
                    const auto ev = d.feed(bytes[i]);
                    if (ev == wire::FrameDecoder::Event::Byte && ++restored == 3) {
                        if (d.value() == wire::kPacketSum) return std::pair{Step::Sum, 1u};
                        break;
                    }
                    if (ev == wire::FrameDecoder::Event::Error || ev == wire::FrameDecoder::Event::End) break;
                }
                return std::pair{Step::Block, blocks + 1};
            }
            default:
                return std::nullopt;
        }
    }
};

Radio::Radio(RadioOptions options) : d_(std::make_unique<Impl>(std::move(options))) {}
Radio::~Radio() = default;

const RadioOptions& Radio::options() const { return d_->options; }
const std::vector<std::uint8_t>& Radio::flash() const { return d_->flash; }
const std::vector<Violation>& Radio::violations() const { return d_->violations; }
const std::vector<Event>& Radio::timeline() const { return d_->timeline; }
std::uint32_t Radio::endedUnits() const { return d_->ended; }

std::vector<UnitReport> Radio::units() const {
    std::vector<UnitReport> out;
    for (const auto& u : d_->units) {
        UnitReport r = u.report;
        r.completed = r.completed && r.violations == 0;
        r.wireMsToRadio = static_cast<double>(u.wireNsTo) / 1e6;
        r.wireMsFromRadio = static_cast<double>(u.wireNsFrom) / 1e6;
        if (!r.ended) r.flashSum = wire::sum16(d_->flash.data(), d_->flash.size());
        out.push_back(r);
    }
    return out;
}

std::uint64_t Radio::nowNs() {
    const std::uint32_t tick = platform::tickCount();
    d_->now += std::uint64_t{static_cast<std::uint32_t>(tick - d_->lastTick)} * 1000000;
    d_->lastTick = tick;
    return d_->now;
}

bool Radio::hostOpen(std::uint64_t t) {
    for (const Fault& f : d_->options.faults.rows) {
        if (f.kind == FaultKind::Busy) {
            d_->note(EventKind::Fault, "open refused: busy", t);
            return false;
        }
    }
    d_->hostOpen = true;
    d_->note(EventKind::Open, "host opened the link", t);
    d_->formatOk = true;
    d_->hostBaud = 0;
    if (!d_->options.checkLines && d_->phase == Phase::Idle) d_->startLoader(t, false);
    return true;
}

void Radio::hostClose(std::uint64_t t) {
    d_->note(EventKind::Close, "host closed the link", t);
    d_->hostOpen = false;
    d_->rts = d_->dtr = false;
    d_->endUnit(t, d_->phase == Phase::Done ? "closed after completion" : "closed");
}

bool Radio::hostApply(const platform::PortConfig& c, std::uint64_t t, std::string& what) {
    Impl& d = *d_;
    const bool rts = lineOn(c.rts), dtr = lineOn(c.dtr);
    const bool changes[2] = {rts != d.rts, dtr != d.dtr};
    if (changes[0] || changes[1]) d.ensureUnit(t);
    for (int line = 0; line < 2; ++line) {
        if (!changes[line]) continue;
        const std::uint32_t attempt = ++d.lineAttempts[line];
        for (const Fault& f : d.options.faults.rows) {
            if (f.kind != FaultKind::LineFail || static_cast<int>(f.line) != line) continue;
            if (f.index != 0 && f.index != attempt) continue;
            what = line == 0 ? "RTS could not be set" : "DTR could not be set";
            d.note(EventKind::Fault, what + " (change " + std::to_string(attempt) + ")", t);
            return false;
        }
    }
    if (c.baudRate != d.hostBaud) {
        d.note(EventKind::Config, "host at " + std::to_string(c.baudRate) + " baud", t);
        d.hostBaud = c.baudRate;
    }
    const bool format = c.dataBits == 8 && c.parity == platform::Parity::None && !c.parityCheck &&
                        c.stopBits == platform::StopBits::One && !c.ctsFlow && !c.dsrFlow && !c.xonXoffOut &&
                        !c.xonXoffIn;
    if (!format && d.formatOk) d.violation(t, "port not set to 8 data bits, no parity, 1 stop bit, no flow control");
    d.formatOk = format;
    auto modeOk = [](platform::LineControl l) {
        return l == platform::LineControl::On || l == platform::LineControl::Off;
    };
    if (!modeOk(c.rts) || !modeOk(c.dtr)) d.violation(t, "a modem line set to handshake or toggle", "lines");
    d.onLines(rts, dtr, t);
    return true;
}

void Radio::hostByte(std::uint8_t byte, std::uint32_t hostBaud, std::uint64_t t) { d_->onByte(byte, hostBaud, t); }

bool Radio::takeReply(Reply& out) {
    if (d_->replies.empty()) return false;
    out = d_->replies.front();
    d_->replies.pop_front();
    return true;
}

std::uint32_t Radio::radioBaud() const { return d_->radioBaud; }

bool Radio::atMessageBoundary() const { return d_->boundary(); }

LinkFault Radio::linkFaultFor(const std::uint8_t* bytes, std::size_t n, std::uint64_t t) {
    LinkFault out;
    bool any = false;
    for (const Fault& f : d_->options.faults.rows)
        any = any || f.kind == FaultKind::Vanish || f.kind == FaultKind::Stuck;
    if (!any || !d_->boundary()) return out;
    const auto slot = d_->classify(bytes, n);
    if (!slot) return out;
    for (const Fault& f : d_->options.faults.rows) {
        if ((f.kind != FaultKind::Vanish && f.kind != FaultKind::Stuck) || !f.matches(slot->first, slot->second))
            continue;
        const std::string label = std::string(stepName(slot->first)) + ":" + std::to_string(slot->second);
        if (f.kind == FaultKind::Vanish) {
            d_->note(EventKind::Fault, "device vanished at " + label, t);
            out.kind = LinkFault::Kind::Vanish;
        } else {
            d_->note(EventKind::Fault, "transmit queue stuck at " + label, t);
            out.kind = LinkFault::Kind::Stuck;
            if (f.hasValue) out.stuckBytes = f.value;
        }
        return out;
    }
    return out;
}

void Radio::note(EventKind kind, std::string text, std::uint64_t t) { d_->note(kind, std::move(text), t); }

}  // namespace sim
