// How the engine works.
//
// The engine is a table of numbered states advanced by step(), which the
// caller runs about once a millisecond. A step notes the state it starts in,
// does that state's work once and returns; after the work a failed write on
// the port always wins (error 11, Standby). Nothing in a step waits for the
// radio: a waiting state reads at most one byte that has already arrived,
// sends its request only once (guarded by the send-once or sent flag), and
// ends with the same timeout test on the step timer, which is armed only at
// the points listed in the state comments below, so several states share one
// budget. The one pause inside a step is the 100 ms drain; it sleeps on the
// device with the pause as its limit, dropping what comes as it comes, so a
// line that hangs up meanwhile ends it at once.
//
// A write runs: open at 9600 baud, RTS/DTR sequence into boot mode, two raw
// boot commands with a switch to 38400 baud between them, then everything
// sent is escaped and carried in relay frames of at most 220 escaped bytes:
// the loop check, the start word, the bit-rate handshake, four identity
// queries, the accept command, one block packet per non-blank 128-byte
// block (each acknowledged with 0xFB), the sum packet and the release frame.
// Replies are single raw bytes. Every error sets its code and Standby in the
// same step; Standby closes the link and goes to Ready on the next step.
// The one way back: when the loop check or the start word runs out of time
// and the radio has sent nothing yet, a write allowed more than one connect
// attempt releases the lines, pauses and runs the line steps again.
//
// The states fall into five phases: resting and starting, the boot lines,
// the handshake, the upload and the release. Each phase has a step (its
// states' work) and a need (what the next step of one of them waits for),
// written side by side below; one table row per phase holds both, so a
// state's work and its wait are always found together.

#include "seq/engine.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "link/countdown.h"
#include "link/byteQueue.h"
#include "platform/heartbeat.h"
#include "platform/process.h"
#include "platform/tick.h"
#include "seq/packetBuilder.h"

namespace {

// The engine's states by their one name (seq/states.h).
using seq::State;

// The state after `s` in the numbering: the steps of a phase follow each other.
constexpr State next(State s) { return static_cast<State>(seq::number(s) + 1); }

namespace err {
constexpr std::int32_t None = seq::number(seq::Error::None);
constexpr std::int32_t ComOpen = seq::number(seq::Error::ComOpen);
constexpr std::int32_t Boot = seq::number(seq::Error::Boot);
constexpr std::int32_t Bitrate = seq::number(seq::Error::Bitrate);
constexpr std::int32_t FirmUpload = seq::number(seq::Error::FirmUpload);
constexpr std::int32_t Product = seq::number(seq::Error::Product);
constexpr std::int32_t RomData = seq::number(seq::Error::RomData);
constexpr std::int32_t WakeAgain = seq::number(seq::Error::WakeAgain);
constexpr std::int32_t LinkFailed = seq::number(seq::Error::LinkFailed);
}  // namespace err

// The exchange with the radio's loader.
constexpr const char* kOpenSettings = "9600,N,8,1";
constexpr std::uint32_t kBootBaud = 9600;
constexpr std::uint32_t kWriteBaud = 38400;
constexpr std::array<std::uint8_t, 13> kFirstBootCommand = {0xFE, 0xFE, 0xEE, 0xEF, 0xE8, 0x00, 0x00,
                                                            0x00, 0x00, 0x01, 0x30, 0x39, 0xFD};
// Stored with 0x30 at offset 11; 0x31 goes there before each sending.
constexpr std::array<std::uint8_t, 13> kSecondBootCommandStored = {0xFE, 0xFE, 0xEE, 0xEF, 0xE8, 0x00, 0x00,
                                                                   0x00, 0x00, 0xF0, 0x30, 0x30, 0xFD};
constexpr std::size_t kSecondBootPatchOffset = 11;
constexpr std::uint8_t kSecondBootPatchByte = 0x31;
constexpr std::array<std::uint8_t, 4> kStartWord = {'Z', 'A', 'R', 'N'};
constexpr std::uint8_t kLoopByte = 0x00;
constexpr std::uint8_t kStartAck = 0x55;
constexpr std::uint8_t kBitRateProbe = 0x55;
constexpr std::uint8_t kBitRateAck = 0xAA;
constexpr std::uint8_t kIdentityQueryBase = 0x41;  // + identity index 3..0
constexpr std::int32_t kIdentityFirstIndex = 3;
constexpr std::uint8_t kAcceptCommand = 0x02;
constexpr std::uint8_t kAcceptReply = 0x02;
constexpr std::uint8_t kFirmReady = 0xAA;
constexpr std::uint8_t kBlockAck = 0xFB;
constexpr std::uint8_t kReleaseByte = 0x00;

// Modem control line values for setRts/setDtr.
constexpr std::uint8_t kLineOff = 0;
constexpr std::uint8_t kLineOn = 1;

// Mode bytes of relay frames.
constexpr std::uint8_t kModeFirst = 0;
constexpr std::uint8_t kModeRelease = 1;
constexpr std::uint8_t kModeNormal = 2;

// Timer values.
constexpr std::uint32_t kStepTimeoutMs = 5000;
constexpr std::uint32_t kAcceptTimeoutMs = 12000;
constexpr std::uint32_t kBaudSwitchPauseMs = 100;
constexpr std::uint32_t kWriteSetupPauseMs = 1000;
// How long the release waits at most for its frame to leave.
constexpr std::uint32_t kReleaseDrainMaxMs = 1000;
constexpr std::uint32_t kDrainPauseMs = 100;
// Between two connect attempts both lines stay off this long, so the radio
// is reset before its boot sequence starts again.
constexpr std::uint32_t kConnectRetryPauseMs = 500;
constexpr std::int32_t kDrainMaxBytes = 65535;

// Image layout.
constexpr std::int32_t kBlockBytes = 128;
using seq::kSumFirstAddress;
using seq::kSumLastAddress;
// The built-in image must lie above this address.
constexpr std::int32_t kLowestAllowedAddressMinusOne = 0x7FFF;

using seq::kProgressFull;
constexpr std::int32_t kUnitCounterModulus = 999999;

}  // namespace

struct seq::Engine::Impl {
    Impl(const StoredImage& src, platform::TimerHost* host) : comm(host), source(src) {}

    // Members in the order the engine has always kept them.
    State state = State::Opening;
    comm::SerialLink comm;
    image::ImageStore store;
    seq::PacketBuilder packet;
    std::int32_t portNumber = 1;
    std::int32_t errorCode = err::None;
    std::int32_t unitCounter = 0;
    comm::Countdown stepTimer;
    comm::Countdown shortTimer;
    std::int32_t loaded = 0;
    // Wider than an address: the block after one that starts within 128 of
    // the largest address must still compare above it.
    std::int64_t nextBlockAddress = 0;
    std::int32_t sent = 0;
    std::array<std::uint8_t, kBlockBytes> blockBuffer{};
    std::vector<std::uint8_t> sendScratch;
    std::int32_t progress = 0;
    std::int32_t sendOnce = 0;
    comm::ByteQueue chunkQueue;
    std::int32_t identityIndex = 0;
    std::array<std::uint8_t, 4> identity{};
    std::int32_t ackedBlocks = 0;
    std::int32_t nonBlankBlocks = 0;

    StoredImage source;
    // Why the last write failed, for callers; and what it needs to know.
    seq::Failure failure;
    seq::Failure lateFailure;
    State stepState = State::WaitEcho;  // the state the current step began in
    std::int32_t blockOutAddress = 0;  // the block packet sent last in state 33
    bool drainInSteps = false;
    std::int32_t drainDropped = 0;  // bytes a drain in steps dropped before its pause
    bool draining = false;  // a drain spread over steps has begun
    comm::Countdown drainPause;
    // What a drain that holds the thread sleeps on; made at its first use.
    std::unique_ptr<platform::Heartbeat> drainWait;
    // Connect attempts: how many a write may run (0: no limit), how many
    // this one has begun, whether the radio has sent any byte since its
    // boot commands, and the pause between two attempts.
    std::int32_t connectAttemptLimit = 1;
    std::int32_t connectAttempts = 0;
    bool answered = false;
    bool retrying = false;
    comm::Countdown retryPause;
    std::function<void()> onImageRejected;

    std::int32_t step();
    platform::TickNeed tickNeed();

    // The phases of a write: each does its states' work (step) and says
    // what the next step of one of them waits for (need), side by side.
    struct Phase {
        State last;  // of its states; the first follows the phase before
        void (Impl::*step)(State);
        void (Impl::*need)(State, platform::TickNeed&);
    };
    static const Phase& phaseOf(State s);
    void stepRest(State s0);
    void needRest(State s, platform::TickNeed& need);
    void stepBootLines(State s0);
    void needBootLines(State s, platform::TickNeed& need);
    void stepHandshake(State s0);
    void needHandshake(State s, platform::TickNeed& need);
    void stepUpload(State s0);
    void needUpload(State s, platform::TickNeed& need);
    void stepRelease(State s0);
    void needRelease(State s, platform::TickNeed& need);
    void needPause(const comm::Countdown& timer, platform::TickNeed& need);
    void needWatchedPause(const comm::Countdown& timer, bool dropsInput, platform::TickNeed& need);
    void needReply(bool waiting, const comm::Countdown* timeout, platform::TickNeed& need);

    // The device's input wait, asked once per move of the engine (a step,
    // start or cancel) and kept between: an engine that has not moved
    // waits for what it waited for. Asking costs the device a call (a
    // poll() on POSIX), and in a gang only the ports that were stepped
    // should pay it, not every port at every other port's byte. A kept
    // wait can only be late to say "ready": input or a hang-up since ends
    // the next wait at once, and the step after it asks afresh.
    std::uint64_t moves = 0;
    std::optional<std::uint64_t> keptAtMove;
    platform::InputWait keptWait;
    platform::InputWait inputWait() {
        if (keptAtMove != moves) {
            keptWait = comm.prepareInputWait();
            keptAtMove = moves;
        }
        return keptWait;
    }

    // Link helpers.
    void closeLink();
    void stop();
    bool drain();
    // The drain as its state waits for it: true once it is over (at once
    // when it holds the thread), false while its pause runs.
    bool drainDone();
    // Reads and drops what has arrived, at most `limit` bytes; how many.
    std::int32_t discardInput(std::int32_t limit);
    // Sleeps at most `limitMs`, less if input arrives or the line hangs up.
    void awaitInput(std::uint32_t limitMs);
    // A pause that reads nothing still learns of a hang-up: the count of
    // received bytes fails on a line that is gone, and the failure rule
    // after the step reports it.
    void noticeHangUp() { comm.rxCount(); }
    bool readByte(std::uint8_t& b);
    void writeRaw(const std::uint8_t* bytes, std::int32_t count);
    std::int32_t sendWrapped(const std::uint8_t* data, std::int32_t count);
    void sendWrappedByte(std::uint8_t b) { sendWrapped(&b, 1); }
    void copyPacketToScratch();

    // Image helpers.
    void loadBuiltInImage();
    bool startAddressOk() const;
    std::int32_t countBlocks() const;

    // Shared rules.
    void fail(std::int32_t code, seq::Cause cause, std::optional<std::uint8_t> received = std::nullopt);
    void timeoutRule(State s0, std::int32_t code) {
        if (state == s0 && stepTimer.remaining() == 0) fail(code, seq::Cause::Timeout);
    }
    void lineRule(bool ok, std::int32_t code) {
        if (ok)
            state = next(state);
        else if (!goneAfterRelease())
            fail(code, seq::Cause::LineFailed);
    }
    // The device is gone in the release, after the last frame left: the
    // unit counts as written (lateFailure), however the loss showed.
    bool goneAfterRelease() const {
        return stepState >= State::Wake_Reset_On && stepState <= State::Wake_Reset_Off && comm.writeFailed() &&
               comm.lastError().error == platform::SerialError::Gone;
    }
    void completeDespiteLoss();
    // States 17, 18 and 20: read first, send once when nothing came.
    void requestOnce(State s0, std::uint8_t awaited, const std::uint8_t* request, std::int32_t n,
                     bool resetMode, std::int32_t timeoutCode);
    // States 17 and 18: the handshake, or another connect attempt when it
    // ran out with nothing from the radio at all.
    void handshake(State s0, std::uint8_t awaited, const std::uint8_t* request, std::int32_t n,
                   bool resetMode);
    bool mayTryAgain();
    // Releases the lines and starts the pause before the next attempt.
    void tryAgain();

    // States with work of more than a line or two.
    void commOpen();
    void flashCheck(State s0);
    void firmSendAdr();
    void romWriteSetup();
    void romWriteData(State s0);
    void romWriteSum(State s0);
};

// The one reply byte each waiting state awaits (state 24 takes any byte).
struct AwaitedReply {
    State state;
    std::uint8_t reply;
};
constexpr std::array<AwaitedReply, 8> kAwaitedReplies = {{
    {State::Boot_Check_Loop, kLoopByte},
    {State::Boot_Start_Cmd, kStartAck},
    {State::BitRate_00_Next, kLoopByte},
    {State::Bitrate_WaitAA, kBitRateAck},
    {State::Firm_SendAdr, kAcceptReply},
    {State::Firm_WaitAA, kFirmReady},
    {State::RomW_Data, kBlockAck},
    {State::RomW_Sum, kBlockAck},
}};

void seq::Engine::Impl::fail(std::int32_t code, seq::Cause cause, std::optional<std::uint8_t> received) {
    errorCode = code;
    seq::Failure f;
    f.cause = cause;
    f.errorCode = code;
    f.state = seq::number(stepState);
    f.received = received;
    for (const AwaitedReply& a : kAwaitedReplies)
        if (a.state == stepState) f.expected = a.reply;
    if (stepState == State::RomW_Data && sent) f.blockAddress = blockOutAddress;
    if (cause != seq::Cause::Timeout && cause != seq::Cause::WrongByte) f.link = comm.lastError();
    failure = std::move(f);
    state = State::Standby;
}

void seq::Engine::Impl::completeDespiteLoss() {
    seq::Failure f;
    f.cause = seq::Cause::DeviceGone;
    f.state = seq::number(stepState);
    f.link = comm.lastError();
    lateFailure = std::move(f);
    closeLink();  // nothing to release on a device that is gone
    state = State::Completed;
}

void seq::Engine::Impl::closeLink() {
    draining = false;
    retrying = false;
    if (!comm.isOpen()) return;
    comm.setDtr(kLineOff);
    comm.setRts(kLineOff);
    comm.close();
}

void seq::Engine::Impl::stop() {
    if (state < State::Standby) return;
    state = State::Standby;
    closeLink();
    progress = 0;
}

bool seq::Engine::Impl::drain() {
    if (!comm.isOpen()) return false;
    // What has come already goes first: a line that has hung up shows in
    // that read, and its failure is the step's news, not 100 ms later.
    const std::int32_t dropped = discardInput(kDrainMaxBytes);
    if (comm.writeFailed()) return false;
    // The one pause inside a step: let the radio's reaction to a boot
    // command or a rate change arrive, then throw it away.
    // It sleeps on the device: what comes is dropped as it comes, and a
    // hang-up wakes it, so a pulled cable ends the unit now, not after.
    comm::Countdown pause;
    pause.start(kDrainPauseMs);
    std::int32_t total = dropped;
    while (const std::uint32_t left = pause.remaining()) {
        if (total >= kDrainMaxBytes) {
            platform::pauseMs(left);  // a flooding line: the rest stays queued
            continue;
        }
        awaitInput(left);
        total += discardInput(kDrainMaxBytes - total);
        if (comm.writeFailed()) return false;
    }
    discardInput(kDrainMaxBytes - total);
    return true;
}

void seq::Engine::Impl::awaitInput(std::uint32_t limitMs) {
    if (!drainWait) drainWait = std::make_unique<platform::Heartbeat>();
    const platform::InputWait input = comm.prepareInputWait();
    platform::Heartbeat::Wait w;
    w.timeoutMs = limitMs;
    w.inputs = {&input, 1};
    w.wakeable = false;  // a button waits for the step's end, as it always has
    drainWait->wait(w);
}

std::int32_t seq::Engine::Impl::discardInput(std::int32_t limit) {
    std::uint8_t b = 0;
    std::int32_t dropped = 0;
    while (dropped < limit && comm.read(&b, 1) == 1) ++dropped;
    return dropped;
}

bool seq::Engine::Impl::drainDone() {
    if (!drainInSteps) {
        drain();
        return true;
    }
    if (!draining) {
        if (!comm.isOpen()) return true;
        drainDropped = discardInput(kDrainMaxBytes);  // as drain() does
        if (comm.writeFailed()) return true;
        draining = true;
        drainPause.start(kDrainPauseMs);
    }
    if (drainPause.remaining()) {
        // Woken by input or a hang-up (tickNeed waits on the device too).
        if (drainDropped < kDrainMaxBytes) drainDropped += discardInput(kDrainMaxBytes - drainDropped);
        if (!comm.writeFailed()) return false;
        draining = false;  // gone: the step's failure rule ends the unit
        return true;
    }
    draining = false;
    discardInput(kDrainMaxBytes - drainDropped);
    return true;
}

bool seq::Engine::Impl::readByte(std::uint8_t& b) {
    if (comm.read(&b, 1) != 1) return false;
    answered = true;
    return true;
}

void seq::Engine::Impl::writeRaw(const std::uint8_t* bytes, std::int32_t count) {
    sendScratch.assign(bytes, bytes + count);
    comm.write(sendScratch.data(), count);
}

void seq::Engine::Impl::copyPacketToScratch() {
    sendScratch.resize(static_cast<std::size_t>(packet.length()));
    packet.copyTo(sendScratch.data());
}

std::int32_t seq::Engine::Impl::sendWrapped(const std::uint8_t* data, std::int32_t count) {
    // All frames of one send share one mode byte: 0 for the first send after
    // a reset, 1 for the release frame, 2 otherwise.
    if (packet.mode() == seq::PacketBuilder::kModeReset)
        packet.setMode(kModeFirst);
    else
        packet.setMode(state == State::Wake_Reset_Req ? kModeRelease : kModeNormal);
    if (count <= 0) return 0;

    // Escape everything first: `data` may be the send scratch, which the
    // frames below replace.
    std::vector<std::uint8_t> escaped(static_cast<std::size_t>(count) * 2);
    const std::int32_t n = seq::PacketBuilder::escape(escaped.data(), data, count);
    chunkQueue.resize(0);
    chunkQueue.append(escaped.data(), n);

    // Cut after exactly 220 escaped bytes, even through an escape pair: the
    // radio joins the chunks before it unescapes them.
    while (chunkQueue.count() > seq::PacketBuilder::kRelayChunkMaxBytes) {
        packet.buildRelay(chunkQueue.data(), seq::PacketBuilder::kRelayChunkMaxBytes);
        for (std::int32_t i = 0; i < seq::PacketBuilder::kRelayChunkMaxBytes; ++i) chunkQueue.pop();
        copyPacketToScratch();
        comm.write(sendScratch.data(), static_cast<std::int32_t>(sendScratch.size()));
    }
    packet.buildRelay(chunkQueue.data(), chunkQueue.count());
    chunkQueue.resize(0);
    copyPacketToScratch();
    comm.write(sendScratch.data(), static_cast<std::int32_t>(sendScratch.size()));
    return 0;
}

bool seq::Engine::Impl::startAddressOk() const { return store.lowest() > kLowestAllowedAddressMinusOne; }

void seq::Engine::Impl::loadBuiltInImage() {
    state = State::Reset;
    closeLink();
    progress = 0;
    // A descriptor the store cannot hold leaves the store empty, and the
    // start-address check below then stops the tool. A span that does not
    // fit a count is one of those.
    const std::int64_t span = std::int64_t{source.lastAddress} - source.firstAddress + 1;
    const std::int32_t count = span > 0 && span <= INT32_MAX ? static_cast<std::int32_t>(span) : 0;
    if (std::uint8_t* dest = store.reserve(source.firstAddress, count); dest && source.scrambled) {
        std::copy(source.scrambled, source.scrambled + count, dest);
        unscramble(dest, count);
    }
    if (!startAddressOk()) {
        if (onImageRejected) onImageRejected();  // the front end's box, before the abort
        platform::abnormalTermination();
    }
    loaded = 1;
    state = State::Standby;
}

std::int32_t seq::Engine::Impl::countBlocks() const {
    // Counts every block the send loop of state 33 will send, the block
    // that starts exactly at the highest address included. Blocks below the
    // one holding the lowest address read blank, so the count starts there.
    std::int32_t n = 0;
    const std::int64_t first = std::max(store.lowest(), 0) / kBlockBytes * kBlockBytes;
    for (std::int64_t start = first; start <= store.highest(); start += kBlockBytes)
        if (!store.isBlank(static_cast<std::int32_t>(start), kBlockBytes)) ++n;
    return n;
}

void seq::Engine::Impl::requestOnce(State s0, std::uint8_t awaited, const std::uint8_t* request, std::int32_t n,
                                   bool resetMode, std::int32_t timeoutCode) {
    std::uint8_t b = 0;
    if (readByte(b)) {
        if (b == awaited) {
            sendOnce = 0;
            state = next(state);
            return;
        }
        // Anything else is noise from the rate change: ignore it.
    } else if (!sendOnce) {
        if (resetMode) packet.setMode(seq::PacketBuilder::kModeReset);
        sendWrapped(request, n);
        sendOnce = 1;
    }
    if (timeoutCode == err::Boot && state == s0 && stepTimer.remaining() == 0 && mayTryAgain())
        tryAgain();
    else
        timeoutRule(s0, timeoutCode);
}

bool seq::Engine::Impl::mayTryAgain() {
    // Only a radio that has said nothing at all is tried again: one that
    // answered and then stopped has a fault of its own. Bytes still queued
    // would reach the radio after its reset, so a stuck link is no case
    // for another attempt either.
    if (answered || comm.writeFailed() || comm.txPending() != 0) return false;
    return connectAttemptLimit == 0 || connectAttempts < connectAttemptLimit;
}

void seq::Engine::Impl::handshake(State s0, std::uint8_t awaited, const std::uint8_t* request, std::int32_t n,
                                 bool resetMode) {
    if (retrying) {
        // Both lines off and the port back at the boot rate; once the pause
        // is over the next attempt starts with the line steps, as a new
        // write does after the port has opened. The pause watches the
        // device (tickNeed sleeps on it): a cable pulled in it fails this
        // attempt when it goes, before another one is begun and said.
        noticeHangUp();
        if (comm.writeFailed() || retryPause.remaining()) return;
        retrying = false;
        ++connectAttempts;
        state = State::Boot_Reset_On;
        return;
    }
    requestOnce(s0, awaited, request, n, resetMode, err::Boot);
}

void seq::Engine::Impl::tryAgain() {
    comm.setDtr(kLineOff);
    comm.setRts(kLineOff);
    comm.setBaud(kBootBaud);
    sendOnce = 0;
    retrying = true;
    retryPause.start(kConnectRetryPauseMs);
}

void seq::Engine::Impl::commOpen() {
    // Both lines are recorded off while closed, so the port opens with them off.
    comm.setDtr(kLineOff);
    comm.setRts(kLineOff);
    if (!comm.open(portNumber, kOpenSettings)) {
        fail(err::ComOpen, seq::Cause::OpenFailed);
        return;
    }
    comm.setBaud(kBootBaud);
    connectAttempts = 1;
    state = State::Boot_Reset_On;
}

void seq::Engine::Impl::flashCheck(State s0) {
    std::uint8_t b = 0;
    if (sent && readByte(b)) {
        // Any value is an answer: the radio's model and flash identity.
        identity[static_cast<std::size_t>(identityIndex)] = b;
        sent = 0;
        if (identityIndex == 0) {
            state = State::Firm_SendAdr;
            return;
        }
        --identityIndex;
        stepTimer.start(kStepTimeoutMs);
    }
    if (!sent) {
        sendWrappedByte(static_cast<std::uint8_t>(kIdentityQueryBase + identityIndex));
        sent = 1;
    }
    timeoutRule(s0, err::Product);
}

void seq::Engine::Impl::firmSendAdr() {
    // Re-armed on every step: the radio may take as long as it needs to
    // accept, and state 29 gets the full budget from the last step here.
    stepTimer.start(kAcceptTimeoutMs);
    std::uint8_t b = 0;
    if (sent && readByte(b)) {
        if (b == kAcceptReply) {
            sent = 0;
            state = State::Firm_WaitAA;
        } else {
            fail(err::Product, seq::Cause::WrongByte, b);
        }
        return;
    }
    if (!sent) {
        sendWrappedByte(kAcceptCommand);
        sent = 1;
    }
}

void seq::Engine::Impl::romWriteSetup() {
    stepTimer.start(kStepTimeoutMs);
    shortTimer.start(kWriteSetupPauseMs);
    nonBlankBlocks = countBlocks();
    ackedBlocks = 0;
    comm.setBaud(kWriteBaud);
    nextBlockAddress = store.lowest() / kBlockBytes * kBlockBytes;
    sent = 0;
    state = State::RomW_Setup_Wait;
}

void seq::Engine::Impl::romWriteData(State s0) {
    std::uint8_t b = 0;
    if (sent && readByte(b)) {
        if (b == kBlockAck) {
            sent = 0;
            ++ackedBlocks;
            // Never above full, even if the store changed under the count.
            progress = nonBlankBlocks > 0 ? std::min(kProgressFull, ackedBlocks * kProgressFull / nonBlankBlocks)
                                          : kProgressFull;
            stepTimer.start(kStepTimeoutMs);
        } else {
            fail(err::RomData, seq::Cause::WrongByte, b);
        }
    }
    // One non-blank block per step; blank blocks are passed over for free.
    while (!sent) {
        if (store.highest() < nextBlockAddress || comm.writeFailed()) break;
        const auto address = static_cast<std::int32_t>(nextBlockAddress);  // at most the highest address
        if (!store.isBlank(address, kBlockBytes)) {
            store.copyOut(address, kBlockBytes, blockBuffer.data());
            packet.buildBlock(blockBuffer.data(), address, kBlockBytes);
            blockOutAddress = address;
            copyPacketToScratch();
            sendWrapped(sendScratch.data(), static_cast<std::int32_t>(sendScratch.size()));
            sent = 1;
        }
        nextBlockAddress += kBlockBytes;
    }
    if (!sent && store.highest() < nextBlockAddress) {
        state = State::RomW_Sum;
        return;
    }
    timeoutRule(s0, err::RomData);
}

void seq::Engine::Impl::romWriteSum(State s0) {
    std::uint8_t b = 0;
    if (sent && readByte(b)) {
        if (b == kBlockAck) {
            sent = 0;
            state = State::Wake_Reset_Req;
        } else {
            fail(err::RomData, seq::Cause::WrongByte, b);
        }
        return;
    }
    if (!sent) {
        packet.buildSum(store.sum(kSumFirstAddress, kSumLastAddress));
        copyPacketToScratch();
        sendWrapped(sendScratch.data(), static_cast<std::int32_t>(sendScratch.size()));
        sent = 1;
    }
    timeoutRule(s0, err::RomData);
}

std::int32_t seq::Engine::Impl::step() {
    const State s0 = state;
    stepState = s0;
    (this->*phaseOf(s0).step)(s0);
    if (goneAfterRelease())
        completeDespiteLoss();
    else if (comm.writeFailed())
        fail(err::LinkFailed, comm.lastError().error == platform::SerialError::Gone ? seq::Cause::DeviceGone
                                                                                 : seq::Cause::WriteFailed);
    return errorCode;
}

platform::TickNeed seq::Engine::Impl::tickNeed() {
    platform::TickNeed need;
    // A failed write is an error the next step reports.
    if (comm.writeFailed()) {
        need.again = true;
        return need;
    }
    (this->*phaseOf(state).need)(state, need);
    return need;
}

const seq::Engine::Impl::Phase& seq::Engine::Impl::phaseOf(State s) {
    // One row per phase, its step beside its need, so that a state's work
    // and what its next step waits for are always looked up together.
    static constexpr Phase kPhases[] = {
        {State::Start, &Impl::stepRest, &Impl::needRest},
        {State::Boot_FirmUp_Cmd, &Impl::stepBootLines, &Impl::needBootLines},
        {State::Firm_WaitAA, &Impl::stepHandshake, &Impl::needHandshake},
        {State::RomW_Sum, &Impl::stepUpload, &Impl::needUpload},
        {State::Completed, &Impl::stepRelease, &Impl::needRelease},
    };
    static_assert(kPhases[std::size(kPhases) - 1].last == State::Completed, "every state lies in a phase");
    // Each state's row, worked out once: every tick looks one up.
    static constexpr auto kRowOf = [] {
        std::array<std::uint8_t, seq::kStateCount> at{};
        std::size_t row = 0;
        for (std::int32_t n = 0; n < seq::kStateCount; ++n) {
            while (n > seq::number(kPhases[row].last)) ++row;
            at[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(row);
        }
        return at;
    }();
    return kPhases[kRowOf[static_cast<std::size_t>(seq::number(s))]];
}

// What a state's next step waits for, in the forms the phases below use.
void seq::Engine::Impl::needPause(const comm::Countdown& timer, platform::TickNeed& need) {
    if (timer.left() == 0) need.again = true;
    else need.withinMs = timer.left();
}

// A pause that a hang-up ends sooner: it sleeps on the device too. A state
// that keeps what is queued for the state after it does so only while
// nothing is (that byte would wake it over and over); one that drops input
// as it comes always.
void seq::Engine::Impl::needWatchedPause(const comm::Countdown& timer, bool dropsInput, platform::TickNeed& need) {
    needPause(timer, need);
    if (!need.withinMs) return;
    platform::InputWait input = inputWait();
    if (dropsInput || !input.ready) need.input = std::move(input);
}

// A reply byte, once the request is out (`waiting`), within `timeout` when
// there is one.
void seq::Engine::Impl::needReply(bool waiting, const comm::Countdown* timeout, platform::TickNeed& need) {
    if (!waiting) {
        need.again = true;  // its request is still to go out
        return;
    }
    need.input = inputWait();
    if (timeout) need.withinMs = timeout->left();
}

// --- Resting and starting (states 0 to 8): the built-in image loaded, Ready,
// and the port closed for a new write. 0 and 4 to 6 keep their numbers for
// the tip lines only; nothing enters them.

void seq::Engine::Impl::stepRest(State s0) {
    switch (s0) {
    case State::Opening:
        state = State::Reset;
        break;
    case State::Reset:
        loadBuiltInImage();
        break;
    case State::Standby:
        closeLink();
        state = State::Ready;
        break;
    case State::Ready:
        closeLink();
        progress = 0;
        break;
    case State::Start:
        closeLink();
        progress = 0;
        state = State::CommOpen;
        break;
    default:
        break;
    }
}

void seq::Engine::Impl::needRest(State s, platform::TickNeed& need) {
    if (s == State::Ready) return;  // rests until start()
    need.again = true;
}

// --- The boot lines (9 to 16): the port opened at 9600 baud, RTS and DTR
// into boot mode, the drains, and the two raw boot commands with the switch
// to 38400 baud between them.

void seq::Engine::Impl::stepBootLines(State s0) {
    switch (s0) {
    case State::CommOpen:
        commOpen();
        break;
    case State::Boot_Reset_On:
        lineRule(comm.setRts(kLineOn), err::Boot);
        break;
    case State::Boot_Mode_ON:
        lineRule(comm.setDtr(kLineOn), err::Boot);
        break;
    case State::Boot_Reset_Off:
        lineRule(comm.setRts(kLineOff), err::Boot);
        break;
    case State::Boot_Check_Setup:
        if (!draining) {
            comm.setDtr(kLineOn);
            comm.setRts(kLineOn);
        }
        if (!drainDone()) break;
        // Shared by states 17 and 18.
        stepTimer.start(kStepTimeoutMs);
        state = State::Boot_Baud_Cmd;
        break;
    case State::Boot_Baud_Cmd:
        writeRaw(kFirstBootCommand.data(), static_cast<std::int32_t>(kFirstBootCommand.size()));
        shortTimer.start(kBaudSwitchPauseMs);
        state = State::Boot_BaudChange;
        break;
    case State::Boot_BaudChange:
        if (shortTimer.remaining()) {
            // The loader's noise at the old rate goes as it comes rather
            // than in the drain after the switch: left queued, it would
            // keep the pause from sleeping on the device, so a hang-up
            // would show only at the switch.
            discardInput(kDrainMaxBytes);
            break;
        }
        if (!draining) comm.setBaud(kWriteBaud);
        if (!drainDone()) break;
        state = State::Boot_FirmUp_Cmd;
        break;
    case State::Boot_FirmUp_Cmd: {
        if (shortTimer.remaining()) {
            noticeHangUp();
            break;
        }
        std::array<std::uint8_t, 13> cmd = kSecondBootCommandStored;
        cmd[kSecondBootPatchOffset] = kSecondBootPatchByte;
        writeRaw(cmd.data(), static_cast<std::int32_t>(cmd.size()));
        sendOnce = 0;
        state = State::Boot_Check_Loop;
        break;
    }
    default:
        break;
    }
}

void seq::Engine::Impl::needBootLines(State s, platform::TickNeed& need) {
    if (draining) {
        // A drain spread over steps (13, 15): its pause, then the rest;
        // input or a hang-up wakes it sooner.
        needPause(drainPause, need);
        if (need.withinMs && drainDropped < kDrainMaxBytes) need.input = inputWait();
        return;
    }
    switch (s) {
    case State::Boot_BaudChange:
        needWatchedPause(shortTimer, true, need);
        break;
    case State::Boot_FirmUp_Cmd:
        needWatchedPause(shortTimer, false, need);
        break;
    default:
        need.again = true;
        break;
    }
}

// --- The handshake (17 to 29): the loop check and the start word (tried
// again on a radio that said nothing), the bit rate, the four identity
// queries, the accept command and the firmware's ready. 26 to 28 keep their
// numbers for the tip lines only.

void seq::Engine::Impl::stepHandshake(State s0) {
    std::uint8_t b = 0;
    switch (s0) {
    case State::Boot_Check_Loop:
        handshake(s0, kLoopByte, &kLoopByte, 1, true);
        break;
    case State::Boot_Start_Cmd:
        handshake(s0, kStartAck, kStartWord.data(), static_cast<std::int32_t>(kStartWord.size()), false);
        break;
    case State::BitRate_00_First:
        // Shared by states 20, 22 and the first identity query.
        stepTimer.start(kStepTimeoutMs);
        state = State::BitRate_00_Next;
        break;
    case State::BitRate_00_Next:
        // The probe must leave on an idle line: wait until nothing is queued.
        if (comm.txPending() == 0) requestOnce(s0, kLoopByte, &kLoopByte, 1, false, err::Bitrate);
        else timeoutRule(s0, err::Bitrate);
        break;
    case State::Bitrate_Send55:
        sendWrappedByte(kBitRateProbe);
        state = State::Bitrate_WaitAA;
        break;
    case State::Bitrate_WaitAA:
        if (readByte(b)) {
            if (b == kBitRateAck) state = State::FlachChk_Setup;
            else fail(err::Bitrate, seq::Cause::WrongByte, b);
        } else {
            timeoutRule(s0, err::Bitrate);
        }
        break;
    case State::FlachChk_Setup:
        identityIndex = kIdentityFirstIndex;
        sent = 0;
        state = State::FlachChk;
        break;
    case State::FlachChk:
        flashCheck(s0);
        break;
    case State::Firm_SendAdr:
        firmSendAdr();
        break;
    case State::Firm_WaitAA:
        if (readByte(b)) {
            if (b == kFirmReady) state = State::RomW_Setup;
            else fail(err::FirmUpload, seq::Cause::WrongByte, b);
        } else {
            timeoutRule(s0, err::FirmUpload);
        }
        break;
    default:
        break;
    }
}

void seq::Engine::Impl::needHandshake(State s, platform::TickNeed& need) {
    if (retrying) {
        needWatchedPause(retryPause, false, need);  // between two connect attempts (17, 18)
        return;
    }
    switch (s) {
    case State::Boot_Check_Loop:
    case State::Boot_Start_Cmd:
        needReply(sendOnce != 0, &stepTimer, need);
        break;
    case State::BitRate_00_Next:
        // Reads nothing while bytes are queued: a byte then would wake it
        // over and over.
        needReply(sendOnce != 0 && comm.txPending() == 0, &stepTimer, need);
        break;
    case State::Bitrate_WaitAA:
    case State::Firm_WaitAA:
        needReply(true, &stepTimer, need);
        break;
    case State::FlachChk:
        needReply(sent != 0, &stepTimer, need);
        break;
    case State::Firm_SendAdr:
        needReply(sent != 0, nullptr, need);  // no time limit of its own
        break;
    default:
        need.again = true;
        break;
    }
}

// --- The upload (30 to 34): the blocks counted, one packet per non-blank
// block, each acknowledged, then the sum.

void seq::Engine::Impl::stepUpload(State s0) {
    switch (s0) {
    case State::RomW_Setup:
        romWriteSetup();
        break;
    case State::RomW_Setup_Wait:
        if (shortTimer.remaining()) {
            noticeHangUp();
            break;
        }
        // The first block's budget.
        stepTimer.start(kStepTimeoutMs);
        state = State::RomW_ChkRig;
        break;
    case State::RomW_ChkRig:
        state = State::RomW_Data;
        break;
    case State::RomW_Data:
        romWriteData(s0);
        break;
    case State::RomW_Sum:
        romWriteSum(s0);
        break;
    default:
        break;
    }
}

void seq::Engine::Impl::needUpload(State s, platform::TickNeed& need) {
    switch (s) {
    case State::RomW_Setup_Wait:
        needWatchedPause(shortTimer, false, need);
        break;
    case State::RomW_Data:
    case State::RomW_Sum:
        needReply(sent != 0, &stepTimer, need);
        break;
    default:
        need.again = true;
        break;
    }
}

// --- The release (35 to 39): the release frame, RTS and DTR back into
// normal operation, and the unit counted.

void seq::Engine::Impl::stepRelease(State s0) {
    switch (s0) {
    case State::Wake_Reset_Req:
        sendWrappedByte(kReleaseByte);
        shortTimer.start(kReleaseDrainMaxMs);
        state = State::Wake_Reset_On;
        break;
    case State::Wake_Reset_On:
        // The release frame takes about 3 ms on the wire; moving the lines
        // before it has left would reset the radio in the middle of it.
        if (comm.txPending() != 0 && shortTimer.remaining()) break;
        lineRule(comm.setRts(kLineOn), err::WakeAgain);
        break;
    case State::Wake_Mode_Off:
        lineRule(comm.setDtr(kLineOff), err::WakeAgain);
        break;
    case State::Wake_Reset_Off:
        lineRule(comm.setRts(kLineOff), err::WakeAgain);
        break;
    case State::Completed:
        unitCounter = (unitCounter + 1) % kUnitCounterModulus;
        state = State::Ready;
        break;
    default:
        break;
    }
}

void seq::Engine::Impl::needRelease(State, platform::TickNeed& need) {
    need.again = true;  // every step of it moves on by itself
}

seq::Engine::Engine(const StoredImage& source, platform::TimerHost* timerHost)
    : d_(std::make_unique<Impl>(source, timerHost)) {}

seq::Engine::~Engine() = default;

std::int32_t seq::Engine::step() {
    ++d_->moves;
    return d_->step();
}
platform::TickNeed seq::Engine::tickNeed() { return d_->tickNeed(); }
void seq::Engine::start() {
    ++d_->moves;
    d_->state = State::Start;
    d_->failure = {};
    d_->lateFailure = {};
    d_->connectAttempts = 0;
    d_->answered = false;
}
void seq::Engine::cancel() {
    ++d_->moves;
    d_->stop();
}
bool seq::Engine::canStart() const { return d_->state == State::Standby || d_->state == State::Ready; }
bool seq::Engine::canCancel() const {
    const State s = d_->state;
    return s != State::Opening && s != State::Reset && s != State::Standby && s != State::Ready;
}
std::int32_t seq::Engine::state() const { return seq::number(d_->state); }
std::int32_t seq::Engine::progress() const { return d_->progress; }
std::int32_t seq::Engine::unitCount() const { return d_->unitCounter; }
bool seq::Engine::isLoaded() const { return d_->loaded != 0; }
void seq::Engine::clearError() { d_->errorCode = err::None; }
void seq::Engine::setPortNumber(std::int32_t n) { d_->portNumber = n; }
void seq::Engine::setDrainInSteps(bool inSteps) { d_->drainInSteps = inSteps; }
void seq::Engine::setConnectAttempts(std::int32_t attempts) { d_->connectAttemptLimit = std::max(attempts, 0); }
void seq::Engine::setOnImageRejected(std::function<void()> heard) { d_->onImageRejected = std::move(heard); }
std::int32_t seq::Engine::connectAttempts() const { return d_->connectAttempts; }
bool seq::Engine::radioAnswered() const { return d_->answered; }
const image::ImageStore& seq::Engine::image() const { return d_->store; }
std::int32_t seq::Engine::portNumber() const { return d_->portNumber; }
std::int32_t seq::Engine::errorCode() const { return d_->errorCode; }
std::int32_t seq::Engine::blocksToSend() const { return d_->nonBlankBlocks; }
std::int32_t seq::Engine::blocksAcked() const { return d_->ackedBlocks; }
const std::array<std::uint8_t, 4>& seq::Engine::identityBytes() const { return d_->identity; }
const seq::Failure& seq::Engine::failure() const { return d_->failure; }
const seq::Failure& seq::Engine::lateFailure() const { return d_->lateFailure; }
comm::SerialLink& seq::Engine::link() { return d_->comm; }
namespace seq::testing {
image::ImageStore& imageStore(seq::Engine& engine) { return engine.d_->store; }
void setUnitCount(seq::Engine& engine, std::int32_t n) { engine.d_->unitCounter = n; }
}  // namespace seq::testing
