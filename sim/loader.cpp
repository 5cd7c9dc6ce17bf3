// The boot loader's protocol: two raw boot commands, then relay frames
// carrying the sync byte, the start word, the bit-rate handshake, four
// identity queries, the accept, block packets into the flash, the sum and
// the last frame. Every reply passes through the configured faults.
#include <algorithm>
#include <cstdio>

#include "sim/radioImpl.h"

namespace sim {

namespace {

using wire::hexByte;

constexpr std::uint8_t kStrayByte = 0xE5;  // not one of the loader's replies

}  // namespace

// Puts the protocol state back to power-on values. bootSequences, silent and flash are left alone:
// the unseated fault counts boot sequences across loader starts, so clearing the count here would
// keep the radio unseated for good.
void Radio::Impl::resetLoader() {
    phase = Phase::Idle;
    radioBaud = wire::kBootBaud;
    bootPos = 0;
    decoder.reset();
    msg.clear();
    msgDone = false;
    identityIndex = 3;
    blocks = 0;
    lastBlock.reset();
    sentSinceStart = false;
}

// resetLoader leaves the phase at Idle, where onByte refuses bytes, so Boot1 has to be set after
// it.
void Radio::Impl::startLoader(std::uint64_t t, bool noteIt) {
    resetLoader();
    phase = Phase::Boot1;
    if (noteIt) note(EventKind::Loader, "boot loader started, listening at 9600 baud", t);
}

// Names the step the loader is waiting for, in the spelling of the fault rows.
std::string Radio::Impl::phaseLabel() const {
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
            // The type is the third packet byte; until it has arrived, a sum packet is still
            // labelled as the next block.
            if (msg.size() >= 3 && msg[2] == wire::kPacketSum) return "sum";
            return "block:" + std::to_string(blocks + 1);
        case Phase::Final: return "release";
        case Phase::Done: return "done";
    }
    return "?";
}

// Answers one step, or stays quiet, as the fault rows demand. Steps without a reply byte (both
// boot commands and the last frame) come here with an empty byte, so that silent and stray rows
// can act on them too. extraNs is added to the configured reply delay.
void Radio::Impl::reply(Step step, std::uint32_t occurrence, std::optional<std::uint8_t> byte, std::uint64_t t,
                        std::uint64_t extraNs) {
    if (silent) return;
    const std::string label = std::string(stepName(step)) + ":" + std::to_string(occurrence);
    // With "unseated=2" the replies of boot sequences 1 and 2 stop here and sequence 3 is
    // answered. Without such a row valueOf gives 0, which a count of 1 or more exceeds. The return
    // comes before the rows, so stray or delay rows do nothing to these replies.
    if (byte && bootSequences <= options.faults.valueOf(FaultKind::Unseated)) {
        // Not seated yet: nothing reaches the host, and the radio goes on
        // listening (and checking) as if it had answered.
        note(EventKind::Fault, "unseated: no reply to " + label + " in boot sequence " + std::to_string(bootSequences), t);
        return;
    }
    // Kept in nanoseconds: a replyDelayUs of 500 gives 500000, and a row "delay@sync=800" adds
    // 800000000. Several delay or stray rows on one step add up.
    std::uint64_t delayNs = std::uint64_t{options.replyDelayUs} * 1000 + extraNs;
    std::uint32_t strays = 0;
    for (const Fault& f : options.faults.rows) {
        if (!f.matches(step, occurrence)) continue;
        switch (f.kind) {
            case FaultKind::Silent:
                note(EventKind::Fault, "silent from " + label, t);
                // From here on onByte counts bytes but no longer interprets them. Strays gathered
                // from earlier rows are dropped as well, since nothing is sent until the loop has
                // ended.
                silent = true;
                return;
            case FaultKind::Reply:
                // This also gives a reply to a step that has none of its own. With two such rows
                // the later one wins.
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
    // Strays carry the same send time as the reply, so their place in the queue is what puts them
    // ahead of it.
    for (std::uint32_t i = 0; i < strays; ++i) send(kStrayByte, t + delayNs, "stray");
    if (byte) send(*byte, t + delayNs, label);
}

// Queues a byte with the rate in force now, so that a later change of radioBaud does not alter
// bytes already queued. The front end compares that rate with the host's when it delivers the
// byte.
void Radio::Impl::send(std::uint8_t b, std::uint64_t at, const std::string& label) {
    replies.push_back(Reply{b, at, radioBaud});
    sentSinceStart = true;
    if (Unit* u = unit()) {
        ++u->report.bytesFromRadio;
        u->wireNsFrom += byteNs(radioBaud);
    }
    note(EventKind::Reply, hexByte(b) + " (" + label + ")", at);
}

std::uint8_t Radio::Impl::expectedMode() const {
    if (phase == Phase::Sync) return wire::kModeFirst;
    if (phase == Phase::Final) return wire::kModeLast;
    return wire::kModeData;
}

// Number of restored bytes that complete a request. Packets vary in length and end at their end
// byte, which onMessageByte looks for.
std::size_t Radio::Impl::expectedLength() const {
    switch (phase) {
        case Phase::Start: return wire::kStartWord.size();
        case Phase::Blocks: return 0;  // packet: up to FD
        default: return 1;
    }
}

// Takes one byte from the host at the rate it was sent. The checks run from outside in: silence,
// phase, modem lines, rate, and then the content. A byte that fails one of the first checks
// returns before it can move bootPos or the decoder.
void Radio::Impl::onByte(std::uint8_t b, std::uint32_t baud, std::uint64_t t) {
    // Has to come first, because units.back() needs a unit to exist. The byte is counted before
    // the checks, so refused bytes and those sent to a silent radio are in the report too.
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
        // A wrong byte leaves bootPos where it is, so the same position is expected next.
        if (b != cmd[bootPos]) {
            violation(t, "boot command byte " + std::to_string(bootPos) + " is " + hexByte(b) + ", expected " +
                             hexByte(cmd[bootPos]));
            return;
        }
        if (++bootPos < cmd.size()) return;
        // The second command is matched from its first byte, and boundary() takes 0 as the start
        // of a request.
        bootPos = 0;
        if (phase == Phase::Boot1) {
            // Counted before the reply, because the unseated check in reply() reads it.
            ++bootSequences;
            note(EventKind::Request, "first boot command", t);
            // Before the rate switch on purpose: a stray byte sent for this step still leaves at
            // the boot rate.
            reply(Step::Boot, 1, std::nullopt, t);
            radioBaud = wire::kLoaderBaud;
            note(EventKind::Loader, "rate switched to 38400 baud", t);
            phase = Phase::Boot2;
        } else {
            note(EventKind::Request, "second boot command", t);
            reply(Step::Boot, 2, std::nullopt, t);
            phase = Phase::Sync;
            // Frames begin after the raw boot bytes, so the decoder starts from a known state.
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
            // The sync frame needs the first mode and the last frame the last mode; the steps
            // between need the data mode.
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

// Collects restored bytes until the request is complete and sets msgDone. Nothing is acted on
// here: onFrameEnd does that once the frame closes, so extra bytes in the same frame are noticed.
void Radio::Impl::onMessageByte(std::uint8_t v, std::uint64_t t) {
    if (msgDone) {
        violation(t, "byte " + hexByte(v) + " after the end of the request in the same send");
        return;
    }
    msg.push_back(v);
    if (phase == Phase::Blocks) {
        static constexpr std::uint8_t kStart[2] = {0xFE, 0xFE};
        // Sizes 1 and 2 are the two start bytes and size 3 is the type. An end byte counts from
        // the fourth byte on.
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

// Decides at the end of a frame whether the request is finished. A frame filled to kMaxChunkBytes
// may be followed by another, so msg is kept and grows; a shorter one closes the send and must
// have completed the request.
void Radio::Impl::onFrameEnd(std::uint64_t t) {
    note(EventKind::Frame,
         "frame mode " + std::to_string(decoder.mode()) + ", " + std::to_string(decoder.chunkBytes()) + " bytes",
         t);
    if (!msgDone) {
        if (decoder.chunkBytes() == wire::kMaxChunkBytes) return;  // the send goes on
        violation(t, std::string("send ended before its request was complete") +
                         (decoder.escapeOpen() ? " (inside an escape pair)" : ""));
        return;
    }
    // The request was complete, but half an escape pair came after it.
    if (decoder.escapeOpen()) {
        violation(t, "escape pair opened after the end of the request");
        return;
    }
    handleMessage(t);
    // Also reached when handleMessage refuses the request. Its early returns do not move the
    // phase, so the next message is matched against the same step.
    msg.clear();
    msgDone = false;
}

// Shows at most eight bytes, without the "0x" of hexByte: a four-byte start word reads "5A 41 52
// 4E".
std::string Radio::Impl::msgText() const {
    std::string s;
    for (std::size_t i = 0; i < msg.size() && i < 8; ++i) s += (i ? " " : "") + hexByte(msg[i]).substr(2);
    if (msg.size() > 8) s += " ...";
    return s;
}

// msg[0] exists here because msgDone is set after at least one byte was stored.
bool Radio::Impl::expectByte(std::uint8_t want, const char* what, std::uint64_t t) {
    if (msg[0] == want) return true;
    violation(t, std::string("request ") + hexByte(msg[0]) + ", expected " + hexByte(want) + " (" + what + ")");
    return false;
}

// Runs one step on a complete request: check it, note it, reply, then move to the next phase. The
// phase is what onByte, expectedMode and classify go by, so a new step has to be added there as
// well.
void Radio::Impl::handleMessage(std::uint64_t t) {
    switch (phase) {
        case Phase::Sync:
            if (!expectByte(wire::kSyncByte, "sync", t)) return;
            note(EventKind::Request, "sync 00", t);
            reply(Step::Sync, 1, wire::kSyncByte, t);
            phase = Phase::Start;
            return;
        case Phase::Start:
            // Reads as many bytes of the start word as msg holds; expectedLength made the two
            // equal.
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
            // The queries run downwards: index 3 expects 0x44 and is labelled identity:1, index 0
            // expects 0x41 and is identity:4.
            const auto want = static_cast<std::uint8_t>(wire::kIdentityBase + identityIndex);
            if (!expectByte(want, "identity query", t)) return;
            note(EventKind::Request, "identity query " + hexByte(want), t);
            const auto i = static_cast<std::size_t>(identityIndex);
            if (Unit* u = unit()) {
                // The report takes the configured identity, even when a fault row replaces the
                // byte on the wire. Each query sets its own bit, so all four together set the low
                // four bits.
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
            // A second reply to the same request. It has its own step, so a row can delay or
            // replace it apart from the accept.
            reply(Step::Ready, 1, wire::kReady, t);
            phase = Phase::Blocks;
            return;
        case Phase::Blocks:
            // A finished packet has at least four bytes, so the type is present.
            if (msg[2] == wire::kPacketBlock) onBlock(t);
            else onSum(t);
            return;
        case Phase::Final:
            if (!expectByte(wire::kSyncByte, "last frame", t)) return;
            note(EventKind::Request, "last frame 00", t);
            reply(Step::Release, 1, std::nullopt, t);
            phase = Phase::Done;
            // Read after the reply, so that "silent@release" also leaves the unit incomplete, as
            // does a single violation.
            if (Unit* u = unit()) u->report.completed = !silent && u->report.violations == 0;
            return;
        default:
            return;
    }
}

// Checks a block and programs it into the flash. A refused block returns before flash, lastBlock
// and blocks change, and gets no acknowledgement from here.
void Radio::Impl::onBlock(std::uint64_t t) {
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
    // The end is what counts: 0x3FF80 + 128 is exactly 256 KiB and fits, while a block at 0x40000
    // is refused.
    if (address + wire::kBlockBytes > wire::kFlashBytes) {
        violation(t, at + " lies outside the 256 KiB flash");
        return;
    }
    // Addresses must rise from one accepted block to the next. Gaps are fine, since the host
    // leaves out blank blocks.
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
    // Skipped ranges keep the 0xFF of the erase, so the sum over the whole flash still covers
    // them.
    std::copy(data.begin(), data.end(), flash.begin() + address);
    lastBlock = address;
    // Raised before the reply, so the first block answers as block:1.
    ++blocks;
    if (Unit* u = unit()) u->report.blocks = blocks;
    note(EventKind::Request, "block " + std::to_string(blocks) + " at " + addressText(address), t);
    std::uint64_t programNs = 0;
    // Program-delay rows add up: 20 and 5 make 25 ms, passed on as 25000000 ns on top of the
    // normal reply delay.
    for (const Fault& f : options.faults.rows)
        if (f.kind == FaultKind::ProgramDelay) programNs += std::uint64_t{f.value} * 1000000;
    reply(Step::Block, blocks, wire::kAck, t, programNs);
}

// Compares the host's sum with one over the entire flash, including parts no block touched. On a
// mismatch the phase stays at Blocks.
void Radio::Impl::onSum(std::uint64_t t) {
    std::uint16_t sum = 0;
    std::string error;
    if (!wire::parseSumPacket(msg, sum, error)) {
        violation(t, error);
        return;
    }
    // Stored before the comparison, so the report shows the host's sum even when it is wrong.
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

// Pads to five digits, enough for the 256 KiB flash. A larger address prints up to eight, which
// the buffer also holds.
std::string Radio::Impl::addressText(std::uint32_t a) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%05X", a);
    return text;
}

std::string Radio::Impl::sumText(std::uint16_t s) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", s);
    return text;
}

}  // namespace sim
