// The simulated radio's front-end calls and its bookkeeping: units, the
// timeline and violations. See radio.h; the loader, the line sequence and
// the link faults each have their own file (radioImpl.h).
#include <algorithm>

#include "sim/radioImpl.h"

namespace sim {

namespace {

// Handshake and toggle count as off here; hostApply reports those two settings separately.
bool lineOn(platform::LineControl c) { return c == platform::LineControl::On; }

}  // namespace

// Takes nanoseconds and stores microseconds. Outside a unit the event gets unit number 0; inside
// one it also moves the unit's end time forward, so elapsedMs() runs to the last event.
void Radio::Impl::note(EventKind kind, std::string text, std::uint64_t t) {
    timeline.push_back(Event{t / 1000, unitNumber(), kind, std::move(text)});
    if (unitActive) units.back().report.endUs = t / 1000;
}

// Does nothing while a unit is active, so callers may call it freely. The flash is refilled here
// rather than in endUnit, which keeps the last unit's contents readable until the next begins.
// unitActive must be set before the note, or the "begins" event would carry number 0.
void Radio::Impl::ensureUnit(std::uint64_t t) {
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

// The note comes before unitActive is cleared so that it still belongs to the unit, and the flash
// sum is frozen because a later unit may refill the flash. The loader and line state are reset
// even when no unit was active.
void Radio::Impl::endUnit(std::uint64_t t, const std::string& why) {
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
    // Without modem lines nothing else would restart the loader for the next unit on a link that
    // stays open.
    if (!options.checkLines && hostOpen) startLoader(t, false);
}

// Only the first violation counts until silent is cleared. silent is set last because ensureUnit
// clears it when it begins a unit.
void Radio::Impl::violation(std::uint64_t t, const std::string& what, const std::string& phaseOverride) {
    if (silent) return;
    ensureUnit(t);
    Violation v{t / 1000, unitNumber(), phaseOverride.empty() ? phaseLabel() : phaseOverride, what};
    note(EventKind::Violation, v.phase + ": " + what, t);
    violations.push_back(v);
    ++units.back().report.violations;
    silent = true;
}
Radio::Radio(RadioOptions options) : d_(std::make_unique<Impl>(std::move(options))) {}
// Defined here because destroying the unique_ptr needs the complete Impl, which radio.h only
// declares.
Radio::~Radio() = default;

const RadioOptions& Radio::options() const { return d_->options; }
const std::vector<std::uint8_t>& Radio::flash() const { return d_->flash; }
// A reference to the live list: the next violation may reallocate it and invalidate a caller's
// iterators.
const std::vector<Violation>& Radio::violations() const { return d_->violations; }
const std::vector<Event>& Radio::timeline() const { return d_->timeline; }
std::uint32_t Radio::endedUnits() const { return d_->ended; }

// Works on copies, so the corrections made here never reach the stored reports. A unit with
// violations is not reported as completed, and a running unit gets the sum of the flash as it is
// now.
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

// Unsigned subtraction carries the clock over a wrap of the 32-bit tick: from 0xFFFFFFFE to 3 is 5
// ticks, adding 5,000,000 ns. Two calls must be less than a full wrap apart, or that time is lost.
std::uint64_t Radio::nowNs() {
    const std::uint32_t tick = platform::tickCount();
    d_->now += std::uint64_t{static_cast<std::uint32_t>(tick - d_->lastTick)} * 1000000;
    d_->lastTick = tick;
    return d_->now;
}

// A measurement that arrives between units is dropped.
void Radio::noteHostReaction(std::uint32_t us) {
    if (Impl::Unit* u = d_->unit()) u->report.hostReactionsUs.push_back(us);
}

// Rounds up so that the caller doesn't wake too early: 1,500,000 ns ahead gives 2 ticks. nowNs()
// must run first, as it refreshes lastTick.
std::uint32_t Radio::tickAt(std::uint64_t ns) {
    const std::uint64_t now = nowNs();
    if (ns <= now) return d_->lastTick;
    const std::uint64_t ms = (ns - now + 999999) / 1000000;
    return d_->lastTick + static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, 0x7FFFFFFFu));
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
    // Zero means no rate set yet, so the first hostApply logs its rate and isn't taken for a
    // return to the boot rate.
    d_->hostBaud = 0;
    if (!d_->options.checkLines && d_->phase == Impl::Phase::Idle) d_->startLoader(t, false);
    return true;
}

// hostOpen is cleared before endUnit, which would otherwise start the loader again when checkLines
// is off.
void Radio::hostClose(std::uint64_t t) {
    d_->note(EventKind::Close, "host closed the link", t);
    d_->hostOpen = false;
    d_->rts = d_->dtr = false;
    d_->endUnit(t, d_->phase == Impl::Phase::Done ? "closed after completion" : "closed");
}

bool Radio::hostApply(const platform::PortConfig& c, std::uint64_t t, std::string& what) {
    Impl& d = *d_;
    const bool rts = lineOn(c.rts), dtr = lineOn(c.dtr);
    const bool changes[2] = {rts != d.rts, dtr != d.dtr};
    if (changes[0] || changes[1]) d.ensureUnit(t);
    for (int line = 0; line < 2; ++line) {
        if (!changes[line]) continue;
        // Counted per line and per unit, refused changes included. A fault with index 1 refuses
        // the first change and lets the retry through as attempt 2; index 0 refuses them all.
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
        // Without modem lines the reset before another connect attempt is
        // never seen; the host going back to the boot rate while the loader
        // has said nothing, as it does only then, stands for it. A host
        // that does so after answers is at the wrong rate, as before.
        if (!d.options.checkLines && d.hostBaud != 0 && c.baudRate == wire::kBootBaud && !d.sentSinceStart &&
            d.phase != Impl::Phase::Idle && d.phase != Impl::Phase::Boot1 && d.phase != Impl::Phase::Done) {
            d.note(EventKind::Loader, "host back at the boot rate: a new boot sequence", t);
            d.startLoader(t, false);
        }
        // Stored only after the check above, which compares against the previous rate.
        d.hostBaud = c.baudRate;
    }
    const bool format = c.dataBits == 8 && c.parity == platform::Parity::None && !c.parityCheck &&
                        c.stopBits == platform::StopBits::One && !c.ctsFlow && !c.dsrFlow && !c.xonXoffOut &&
                        !c.xonXoffIn;
    // Reported only on the step from a good format to a bad one, so applying the same bad settings
    // again adds nothing.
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

// Hands out replies oldest first and leaves `out` untouched when there are none, so a front end
// can loop until false.
bool Radio::takeReply(Reply& out) {
    if (d_->replies.empty()) return false;
    out = d_->replies.front();
    d_->replies.pop_front();
    return true;
}

std::uint32_t Radio::radioBaud() const { return d_->radioBaud; }

void Radio::note(EventKind kind, std::string text, std::uint64_t t) { d_->note(kind, std::move(text), t); }

}  // namespace sim
