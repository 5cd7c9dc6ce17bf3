// The engine against the scripted radio, in virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <set>
#include <string>

#include "platform/osError.h"
#include "rig.h"
#include "seq/packetBuilder.h"
#include "seq/engineTesting.h"

namespace {

using fake::Bytes;
using fake::Message;
using fake::Reply;
using platform::LineControl;
using rig::Rig;

constexpr LineControl Off = LineControl::Off;
constexpr LineControl On = LineControl::On;

Bytes relayFrame(std::uint8_t mode, const Bytes& chunk) {
    Bytes f = fake::kRelayHeader;
    f.push_back(mode);
    f.insert(f.end(), chunk.begin(), chunk.end());
    f.push_back(0xFD);
    return f;
}

// Replaces the store's contents after state 2 with what `fill` puts there.
void useStore(Rig& r, const std::function<void(image::ImageStore&)>& fill) {
    image::ImageStore& s = seq::testing::imageStore(r.engine);
    s.clear(0xFF);
    fill(s);
}

void fillRange(image::ImageStore& s, std::int32_t first, const Bytes& bytes) {
    std::uint8_t* p = s.reserve(first, static_cast<std::int32_t>(bytes.size()));
    ASSERT_NE(p, nullptr);
    std::copy(bytes.begin(), bytes.end(), p);
}

std::vector<std::int32_t> blockAddresses(const fake::FakeRadio& radio) {
    std::vector<std::int32_t> out;
    for (const Message& m : radio.messages) {
        if (m.payload.size() < 3 || m.payload[0] != 0xFE || m.payload[2] != 0x00) continue;
        const Bytes inner = fake::unescape(Bytes(m.payload.begin() + 3, m.payload.end() - 1));
        out.push_back((inner[0] << 16) | (inner[1] << 8) | inner[2]);
    }
    return out;
}

bool flashMatches(const fake::FakeRadio& radio, const image::ImageStore& store) {
    for (std::int32_t a = 0; a < 0x40000; ++a)
        if (radio.flash[static_cast<std::size_t>(a)] != store.byteAt(a)) return false;
    return true;
}

TEST(Engine, StartsInOpeningLoadsTheImageOnceAndRestsInReady) {
    Rig r;
    EXPECT_EQ(r.engine.state(), 1);
    EXPECT_FALSE(r.engine.isLoaded());
    EXPECT_FALSE(r.engine.canStart());
    EXPECT_FALSE(r.engine.canCancel());
    ASSERT_TRUE(r.toReady());
    EXPECT_EQ(r.trail, (std::vector<std::int32_t>{2, 3, 7}));
    EXPECT_TRUE(r.engine.isLoaded());
    EXPECT_TRUE(r.engine.canStart());
    EXPECT_EQ(r.engine.image().lowest(), 0x10000);
    EXPECT_EQ(r.engine.image().highest(), 0x2C0EF);
    EXPECT_EQ(r.engine.image().byteAt(0x2C0F0), 0xFF);
    EXPECT_EQ(r.engine.portNumber(), 1);
    r.runFor(1000);  // Ready stays Ready and never opens the port
    EXPECT_EQ(r.engine.state(), 7);
    EXPECT_EQ(r.radio.opens, 0);
}

TEST(Engine, WritesTheBuiltInImage) {
    Rig r;
    ASSERT_TRUE(r.toReady());
    r.engine.setPortNumber(4);

    std::vector<std::int32_t> progressIn33;
    bool progressOutside = false;
    r.afterStep = [&](std::int32_t s0) {
        const std::int32_t p = r.engine.progress();
        if (s0 == 33) progressIn33.push_back(p);
        if (s0 >= 9 && s0 <= 32 && p != 0) progressOutside = true;
        if (s0 >= 34 && s0 <= 39 && p != 255) progressOutside = true;
    };
    ASSERT_TRUE(r.writeOnce());

    EXPECT_TRUE(r.errors.empty());
    EXPECT_TRUE(r.radio.violations.empty());
    EXPECT_EQ(r.radio.openedPorts, (std::vector<std::int32_t>{4}));
    EXPECT_EQ(r.engine.state(), 7);
    EXPECT_EQ(r.engine.unitCount(), 1);
    EXPECT_EQ(r.engine.progress(), 255);  // until Ready's own step
    r.stepOnce();
    EXPECT_EQ(r.engine.progress(), 0);
    EXPECT_TRUE(r.linesOffAndClosed());
    EXPECT_FALSE(r.engine.link().isOpen());

    // The radio's flash holds the image and nothing else.
    const image::ImageStore& img = r.engine.image();
    EXPECT_TRUE(flashMatches(r.radio, img));
    ASSERT_TRUE(r.radio.sumReceived);
    EXPECT_EQ(*r.radio.sumReceived, img.sum(0, 0x3FFFF));
    std::int32_t nonBlank = 0;
    for (std::int32_t a = 0x10000; a <= 0x2C0EF; a += 128) nonBlank += img.isBlank(a, 128) ? 0 : 1;
    EXPECT_EQ(r.engine.blocksToSend(), nonBlank);
    EXPECT_EQ(r.engine.blocksAcked(), nonBlank);
    EXPECT_EQ(static_cast<std::int32_t>(blockAddresses(r.radio).size()), nonBlank);

    // Identity byte i holds the answer to query 0x41 + i.
    EXPECT_EQ(r.engine.identityBytes(), r.radio.identity);

    // Progress climbs to 255 in 33 without ever falling, then holds.
    EXPECT_FALSE(progressOutside);
    ASSERT_FALSE(progressIn33.empty());
    EXPECT_TRUE(std::is_sorted(progressIn33.begin(), progressIn33.end()));
    EXPECT_EQ(progressIn33.back(), 255);

    // Raw boot commands, then mode 0, mode 2 for everything, mode 1 last.
    ASSERT_GE(r.radio.frames.size(), 2u);
    EXPECT_EQ(r.radio.frames[0].bytes,
              (Bytes{0xFE, 0xFE, 0xEE, 0xEF, 0xE8, 0x00, 0x00, 0x00, 0x00, 0x01, 0x30, 0x39, 0xFD}));
    EXPECT_EQ(r.radio.frames[1].bytes,
              (Bytes{0xFE, 0xFE, 0xEE, 0xEF, 0xE8, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x30, 0x31, 0xFD}));
    const auto relays = r.radio.relayFrames();
    ASSERT_EQ(relays.size() + 2, r.radio.frames.size());
    EXPECT_EQ(relays.front().mode, 0);
    EXPECT_EQ(relays.front().engineState, 17);
    EXPECT_EQ(relays.back().mode, 1);
    EXPECT_EQ(relays.back().engineState, 35);
    for (std::size_t i = 1; i + 1 < relays.size(); ++i) ASSERT_EQ(relays[i].mode, 2) << "frame " << i;

    // The requests in order.
    std::vector<Bytes> small;
    for (const Message& m : r.radio.messages)
        if (m.payload.size() <= 4) small.push_back(m.payload);
    EXPECT_EQ(small, (std::vector<Bytes>{{0x00}, {'Z', 'A', 'R', 'N'}, {0x00}, {0x55}, {0x44}, {0x43}, {0x42},
                                         {0x41}, {0x02}, {0x00}}));

    // The lines step by step: into boot mode, out of it, closed with both off.
    auto linesIn = [&](std::int32_t state) {
        std::vector<std::pair<LineControl, LineControl>> v;
        for (const auto& l : r.radio.lines)
            if (l.engineState == state) v.push_back({l.rts, l.dtr});
        return v;
    };
    using LL = std::vector<std::pair<LineControl, LineControl>>;
    EXPECT_EQ(linesIn(9), (LL{{Off, Off}, {Off, Off}}));  // open, then 9600 again
    EXPECT_EQ(linesIn(10), (LL{{On, Off}}));
    EXPECT_EQ(linesIn(11), (LL{{On, On}}));
    EXPECT_EQ(linesIn(12), (LL{{Off, On}}));
    EXPECT_EQ(linesIn(13), (LL{{Off, On}, {On, On}}));
    EXPECT_EQ(linesIn(36), (LL{{On, On}}));
    EXPECT_EQ(linesIn(37), (LL{{On, Off}}));
    EXPECT_EQ(linesIn(38), (LL{{Off, Off}}));
    // 9600 until state 15, 38400 from there on.
    for (const auto& l : r.radio.lines) {
        if (l.engineState >= 9 && l.engineState < 15) { EXPECT_EQ(l.baud, 9600u); }
        if (l.engineState >= 15 && l.engineState <= 38) { EXPECT_EQ(l.baud, 38400u); }
    }
}

// The drain's 100 ms pause either holds the thread inside one step, or,
// for several engines on one thread, runs over the state's steps. The radio
// must not be able to tell the two apart.
TEST(Engine, ADrainOverStepsFreesTheThreadAndShowsTheRadioTheSame) {
    struct Seen {
        std::vector<std::tuple<LineControl, LineControl, std::uint32_t, int>> lines;
        std::vector<Bytes> frames;
        std::vector<std::uint32_t> frameMs;  // from the start
        std::uint32_t longestStepMs = 0;
        int drainSteps = 0;  // steps begun in 13 or 15
    };
    Seen seen[2];
    for (bool inSteps : {false, true}) {
        Seen& v = seen[inSteps];
        Rig r;
        ASSERT_TRUE(r.toReady());
        r.engine.setDrainInSteps(inSteps);
        std::uint32_t before = 0;
        r.beforeStep = [&](std::int32_t) { before = platform::tickCount(); };
        r.afterStep = [&](std::int32_t s0) {
            v.longestStepMs = std::max(v.longestStepMs, platform::tickCount() - before);
            v.drainSteps += s0 == 13 || s0 == 15;
        };
        const std::uint32_t start = platform::tickCount();
        ASSERT_TRUE(r.writeOnce());
        EXPECT_TRUE(r.errors.empty());
        EXPECT_TRUE(r.radio.violations.empty());
        for (const auto& l : r.radio.lines) v.lines.emplace_back(l.rts, l.dtr, l.baud, l.engineState);
        for (const auto& f : r.radio.frames) {
            v.frames.push_back(f.bytes);
            v.frameMs.push_back(f.tick - start);
        }
    }
    EXPECT_GE(seen[0].longestStepMs, 100u);
    EXPECT_LE(seen[1].longestStepMs, 1u);
    EXPECT_GE(seen[1].drainSteps, 4);  // each pause begun in one step and ended in a later one
    EXPECT_EQ(seen[1].lines, seen[0].lines);
    EXPECT_EQ(seen[1].frames, seen[0].frames);
    // The boot commands leave at the same moments, give or take a tick.
    ASSERT_GE(seen[0].frameMs.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(static_cast<double>(seen[1].frameMs[i]), static_cast<double>(seen[0].frameMs[i]), 2.0) << i;
}

TEST(Engine, FramesOnTheWire) {
    // A store whose sum is 0x12FE: all 0xFF (sum 0) lowered byte by byte.
    Rig r;
    ASSERT_TRUE(r.toReady());
    useStore(r, [](image::ImageStore& s) {
        Bytes b(256, 0xFF);
        std::int32_t deficit = 0x10000 - 0x12FE;  // what must come off the all-0xFF sum
        for (auto& x : b) {
            const std::int32_t take = std::min(deficit, 0xFF);
            x = static_cast<std::uint8_t>(0xFF - take);
            deficit -= take;
        }
        fillRange(s, 0x10000, b);
    });
    ASSERT_EQ(r.engine.image().sum(0, 0x3FFFF), 0x12FE);
    ASSERT_TRUE(r.writeOnce());
    ASSERT_TRUE(r.errors.empty());

    auto frameIn = [&](std::int32_t state) {
        for (const auto& f : r.radio.relayFrames())
            if (f.engineState == state) return f.bytes;
        return Bytes{};
    };
    EXPECT_EQ(frameIn(17), (Bytes{0xFE, 0xFE, 0xEE, 0xEF, 0xE8, 0x28, 0x87, 0x00, 0x00, 0x00, 0x00, 0xFD}));
    EXPECT_EQ(frameIn(21), (Bytes{0xFE, 0xFE, 0xEE, 0xEF, 0xE8, 0x28, 0x87, 0x00, 0x00, 0x02, 0x55, 0xFD}));
    EXPECT_EQ(frameIn(35), (Bytes{0xFE, 0xFE, 0xEE, 0xEF, 0xE8, 0x28, 0x87, 0x00, 0x00, 0x01, 0x00, 0xFD}));
    EXPECT_EQ(frameIn(18), relayFrame(2, {'Z', 'A', 'R', 'N'}));
    EXPECT_EQ(frameIn(34), relayFrame(2, {0xFF, 0x0E, 0xFF, 0x0E, 0x01, 0x12, 0xFF, 0x0F, 0x0E, 0xFF, 0x0D}));
    // The block packet is escaped again as a whole.
    const Bytes block = frameIn(33);
    ASSERT_GE(block.size(), 16u);
    EXPECT_EQ(Bytes(block.begin() + 10, block.begin() + 18), (Bytes{0xFF, 0x0E, 0xFF, 0x0E, 0x00, 0x01, 0x00, 0x00}));
    EXPECT_EQ(Bytes(block.end() - 3, block.end()), (Bytes{0xFF, 0x0D, 0xFD}));
}

TEST(Engine, LongBlocksAreCutAfter220EscapedBytes) {
    struct Case {
        const char* name;
        Bytes data;
        std::vector<std::size_t> chunkSizes;
        bool pairSplit;
    };
    auto withHigh = [](std::size_t plain, std::size_t high) {
        Bytes d(128, 0x11);
        for (std::size_t i = plain; i < plain + high; ++i) d[i] = static_cast<std::uint8_t>(0xFA + i % 6);
        return d;
    };
    // Twice escaped: 138 bytes plus 2 for every byte at 0xFA or above.
    const Case cases[] = {
        {"exactly 220", withHigh(0, 41), {220}, false},
        {"222", withHigh(0, 42), {220, 2}, false},
        {"pair across the cut", withHigh(1, 127), {220, 172}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        ASSERT_TRUE(r.toReady());
        useStore(r, [&](image::ImageStore& s) { fillRange(s, 0x20000, c.data); });
        ASSERT_TRUE(r.writeOnce());
        ASSERT_TRUE(r.errors.empty());
        std::vector<fake::Frame> blockFrames;
        for (const auto& f : r.radio.relayFrames())
            if (f.engineState == 33) blockFrames.push_back(f);
        std::vector<std::size_t> sizes;
        for (const auto& f : blockFrames) sizes.push_back(f.chunk.size());
        EXPECT_EQ(sizes, c.chunkSizes);
        if (c.pairSplit) {
            EXPECT_EQ(blockFrames[0].chunk.back(), 0xFF);
            EXPECT_EQ(blockFrames[1].chunk.front(), 0x0F);
        }
        for (const auto& f : blockFrames) EXPECT_EQ(f.mode, 2);
        EXPECT_TRUE(flashMatches(r.radio, r.engine.image()));
    }
}

TEST(Engine, FirstWrappedSendCarriesModeZeroEvenWhenStateSeventeenSendsNothing) {
    // A 0x00 waiting when state 17 begins ends it before it sends; the start
    // word is then the first wrapped send since construction.
    Rig r;
    ASSERT_TRUE(r.toReady());
    useStore(r, [](image::ImageStore& s) { fillRange(s, 0x10000, Bytes(128, 0x42)); });
    bool injected = false;
    r.beforeStep = [&](std::int32_t s0) {
        if (s0 == 17 && !injected) r.radio.inject({0x00}), injected = true;
    };
    ASSERT_TRUE(r.writeOnce());
    ASSERT_TRUE(r.errors.empty());
    const auto relays = r.radio.relayFrames();
    ASSERT_FALSE(relays.empty());
    EXPECT_EQ(relays.front().engineState, 18);
    EXPECT_EQ(relays.front().mode, 0);
    EXPECT_EQ(relays.front().chunk, (Bytes{'Z', 'A', 'R', 'N'}));
    EXPECT_EQ(relays[1].mode, 2);
}

TEST(Engine, WritesUnitAfterUnitAndAfterAnErrorOrACancel) {
    Rig r;
    ASSERT_TRUE(r.toReady());
    useStore(r, [](image::ImageStore& s) { fillRange(s, 0x10000, Bytes(1000, 0x5A)); });

    ASSERT_TRUE(r.writeOnce());
    ASSERT_TRUE(r.writeOnce());
    EXPECT_EQ(r.engine.unitCount(), 2);
    EXPECT_TRUE(r.errors.empty());
    // Each write begins its wrapped sends with mode 0 again.
    std::size_t modeZero = 0;
    for (const auto& f : r.radio.relayFrames()) modeZero += f.mode == 0;
    EXPECT_EQ(modeZero, 2u);

    // An error: the radio stops answering the bit-rate probe once.
    bool silent = true;
    r.radio.answer = [&](const Message& m) -> std::optional<Reply> {
        if (silent && m.payload == Bytes{0x55}) return Reply{};
        return std::nullopt;
    };
    ASSERT_TRUE(r.writeOnce());
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].code, 5);
    EXPECT_EQ(r.engine.unitCount(), 2);
    silent = false;
    r.radio.flash.fill(0xFF);
    ASSERT_TRUE(r.writeOnce());
    EXPECT_EQ(r.engine.unitCount(), 3);
    EXPECT_TRUE(flashMatches(r.radio, r.engine.image()));

    // A cancel half way through the blocks.
    r.engine.start();
    ASSERT_TRUE(r.runUntil([&] { return r.engine.state() == 33 && r.engine.blocksAcked() == 3; }));
    r.engine.cancel();
    r.stepOnce();
    EXPECT_EQ(r.engine.state(), 7);
    r.radio.flash.fill(0xFF);
    ASSERT_TRUE(r.writeOnce());
    EXPECT_EQ(r.engine.unitCount(), 4);
    EXPECT_EQ(r.errors.size(), 1u);
    EXPECT_TRUE(flashMatches(r.radio, r.engine.image()));
}

struct ErrorCase {
    const char* name;
    std::int32_t code;
    std::int32_t state;
    std::function<void(Rig&)> arrange;
};

// No answer, or `reply` instead of the normal one, to the message that the
// engine sends in `state` (the `nth` such message, counting from 1).
std::function<void(Rig&)> answerIn(std::int32_t state, Bytes reply, int nth = 1) {
    return [=](Rig& r) {
        auto seen = std::make_shared<int>(0);
        r.radio.answer = [=](const Message& m) -> std::optional<Reply> {
            if (m.engineState != state || ++*seen != nth) return std::nullopt;
            return Reply{reply};
        };
    };
}

std::function<void(Rig&)> refuseLineIn(std::int32_t state) {
    return [=](Rig& r) { r.radio.failApply = [&r, state] { return r.engine.state() == state; }; };
}

TEST(Engine, EveryErrorEndsTheWriteInTheStateThatSeesIt) {
    const ErrorCase cases[] = {
        {"port cannot be opened", 3, 9, [](Rig& r) { r.radio.refuseOpen = true; }},
        {"RTS on refused", 4, 10, refuseLineIn(10)},
        {"DTR on refused", 4, 11, refuseLineIn(11)},
        {"RTS off refused", 4, 12, refuseLineIn(12)},
        {"loop byte unanswered", 4, 17, answerIn(17, {})},
        {"start word unanswered", 4, 18, answerIn(18, {})},
        {"bit-rate zero unanswered", 5, 20, answerIn(20, {})},
        {"driver queue never empties in 20", 5, 20,
         [](Rig& r) { r.radio.holdTx = [&r] { return r.engine.state() == 20; }; }},
        {"wrong answer to 0x55", 5, 22, answerIn(21, {0x13})},
        {"0x55 unanswered", 5, 22, answerIn(21, {})},
        {"third identity query unanswered", 7, 24, answerIn(24, {}, 3)},
        {"accept refused", 7, 25, answerIn(25, {0x03})},
        {"wrong byte after accept", 6, 29, answerIn(25, {0x02, 0x13})},
        {"no 0xAA after accept", 6, 29, answerIn(25, {0x02})},
        {"fifth block refused", 8, 33, answerIn(33, {0xFA}, 5)},
        {"fifth block unanswered", 8, 33, answerIn(33, {}, 5)},
        {"sum refused", 8, 34, answerIn(34, {0xAA})},
        {"sum unanswered", 8, 34, answerIn(34, {})},
        {"RTS on refused on release", 9, 36, refuseLineIn(36)},
        {"DTR off refused on release", 9, 37, refuseLineIn(37)},
        {"RTS off refused on release", 9, 38, refuseLineIn(38)},
        {"device vanishes at the first boot command", 11, 14,
         [](Rig& r) { r.radio.failWrite = [&r] { return r.engine.state() == 14; }; }},
        {"device vanishes in the block loop", 11, 33,
         [](Rig& r) {
             r.radio.failWrite = [&r] { return r.engine.state() == 33 && r.engine.blocksAcked() == 2; };
         }},
        {"write times out on the start word", 11, 18,
         [](Rig& r) { r.radio.stallWrite = [&r] { return r.engine.state() == 18; }; }},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        ASSERT_TRUE(r.toReady());
        useStore(r, [](image::ImageStore& s) { fillRange(s, 0x10000, Bytes(128 * 8, 0x3C)); });
        c.arrange(r);
        r.engine.start();
        ASSERT_TRUE(r.runUntil([&] { return !r.errors.empty(); }, 60000));
        ASSERT_EQ(r.errors.size(), 1u);
        EXPECT_EQ(r.errors[0].code, c.code);
        EXPECT_EQ(r.errors[0].state, c.state);
        EXPECT_EQ(r.engine.state(), 3);
        EXPECT_FALSE(r.engine.canCancel());
        r.stepOnce();
        EXPECT_EQ(r.engine.state(), 7);
        EXPECT_FALSE(r.engine.link().isOpen());
        EXPECT_FALSE(r.radio.isOpen);
        if (c.code != 3) { EXPECT_TRUE(r.linesOffAndClosed()); }
        r.runFor(100);
        EXPECT_EQ(r.errors.size(), 1u);
        EXPECT_EQ(r.engine.state(), 7);
        EXPECT_EQ(r.engine.unitCount(), 0);
    }
}

// A pulled cable is a failed port at once, whatever the engine was waiting
// for: error 11 in the very step that finds the device gone, then the usual
// way back to Ready. State 25 has no time limit, so there this is the only
// way out but Cancel.
TEST(Engine, AVanishedDeviceEndsTheWriteInTheNextStepInEveryState) {
    const std::int32_t states[] = {10, 13, 17, 18, 20, 22, 24, 25, 29, 33, 34, 35};
    for (const std::int32_t target : states) {
        SCOPED_TRACE("gone in state " + std::to_string(target));
        Rig r;
        ASSERT_TRUE(r.toReady());
        useStore(r, [](image::ImageStore& s) { fillRange(s, 0x10000, Bytes(128 * 6, 0x3C)); });
        answerIn(25, {})(r);  // a radio that is silent at accept, unless 25 is passed below
        if (target > 25) r.radio.answer = nullptr;
        bool gone = false;
        std::uint64_t goneStep = 0, errorStep = 0;
        r.radio.gone = [&gone] { return gone; };
        r.beforeStep = [&](std::int32_t s0) {
            if (gone || s0 != target || (target == 33 && r.engine.blocksAcked() < 2)) return;
            gone = true;
            goneStep = r.steps + 1;
        };
        r.afterStep = [&](std::int32_t) {
            if (!errorStep && !r.errors.empty()) errorStep = r.steps;
        };
        r.engine.start();
        ASSERT_TRUE(r.runUntil([&] { return !r.errors.empty(); }, 60000));
        ASSERT_EQ(r.errors.size(), 1u);
        EXPECT_EQ(r.errors[0].code, 11);
        EXPECT_EQ(r.errors[0].state, target);
        EXPECT_EQ(errorStep, goneStep);  // in the step that found it
        const seq::Failure& f = r.engine.failure();
        EXPECT_EQ(f.cause, seq::Cause::DeviceGone);
        EXPECT_EQ(f.link.error, platform::SerialError::Gone);
        r.stepOnce();
        EXPECT_EQ(r.engine.state(), 7);
        EXPECT_FALSE(r.engine.link().isOpen());
        EXPECT_FALSE(r.radio.isOpen);
    }
}

// A cable pulled after the first boot command shows in the first call
// after the 100 ms pause, and ends the unit there: no drain of a device
// that is gone.
TEST(Engine, ADeviceGoneAfterTheFirstBootCommandEndsTheUnitWithoutTheDrain) {
    Rig r;
    ASSERT_TRUE(r.toReady());
    bool gone = false;
    std::uint32_t goneAt = 0, failedAt = 0;
    r.radio.hungUp = [&gone] { return gone; };
    r.beforeStep = [&](std::int32_t s0) {
        if (gone || s0 != 15) return;
        gone = true;
        goneAt = r.clock.now();
    };
    r.afterStep = [&](std::int32_t) {
        if (!failedAt && !r.errors.empty()) failedAt = r.clock.now();
    };
    r.engine.start();
    ASSERT_TRUE(r.runUntil([&] { return !r.errors.empty(); }, 60000));
    EXPECT_EQ(r.errors[0].code, 11);
    EXPECT_EQ(r.errors[0].state, 15);
    EXPECT_LE(failedAt - goneAt, 100u);  // the pause, without the drain's 100 ms after it
}

// A line that hangs up during a pause ends the unit when it does, not when
// the pause is over: the drains (whether they hold the thread or run over
// steps), the wait for the rate switch after the first boot command, and
// the wait before the first block.
TEST(Engine, AHangUpInAPauseEndsTheUnitAtOnce) {
    struct Case {
        std::int32_t state;
        std::uint32_t afterMs;  // from entering the state
    };
    // 15 waits 100 ms for the rate switch, then drains for 100 ms.
    const Case cases[] = {{13, 30}, {15, 30}, {15, 130}, {31, 500}};
    for (const Case& c : cases) {
        for (const bool inSteps : {false, true}) {
            SCOPED_TRACE("state " + std::to_string(c.state) + " +" + std::to_string(c.afterMs) + " ms" +
                         (inSteps ? ", drain in steps" : ", drain in one step"));
            Rig r;
            ASSERT_TRUE(r.toReady());
            r.engine.setDrainInSteps(inSteps);
            std::uint32_t failedAt = 0;
            r.afterStep = [&](std::int32_t) {
                if (!r.radio.hangsUpAt && r.engine.state() == c.state)
                    r.radio.hangsUpAt = r.clock.now() + c.afterMs;
                if (!failedAt && !r.errors.empty()) failedAt = r.clock.now();
            };
            r.engine.start();
            ASSERT_TRUE(r.runUntil([&] { return !r.errors.empty(); }, 60000));
            EXPECT_EQ(r.errors[0].code, 11);
            EXPECT_EQ(r.errors[0].state, c.state);
            EXPECT_EQ(r.engine.failure().link.error, platform::SerialError::Gone);
            EXPECT_LE(failedAt - *r.radio.hangsUpAt, 1u);
        }
    }
}

// The pause between two connect attempts watches the device as a drain
// does: a cable pulled in it ends the unit when it goes, as a failure of
// the attempt that ran out, before another attempt is begun (and said).
TEST(Engine, ACablePulledBetweenConnectAttemptsFailsBeforeTheNextAttempt) {
    for (const bool inSteps : {false, true}) {
        SCOPED_TRACE(inSteps ? "drain in steps" : "drain in one step");
        Rig r;
        ASSERT_TRUE(r.toReady());
        r.engine.setDrainInSteps(inSteps);
        r.engine.setConnectAttempts(3);
        r.radio.answer = [](const Message& m) -> std::optional<Reply> {
            if (m.engineState == 17) return Reply{};  // a radio that says nothing
            return std::nullopt;
        };
        std::uint32_t failedAt = 0;
        r.afterStep = [&](std::int32_t) {
            // In the pause: the port open, both lines off.
            const bool inPause = r.engine.state() == 17 && r.engine.link().isOpen() &&
                                 r.engine.link().config().dtr == platform::LineControl::Off;
            if (!r.radio.hangsUpAt && inPause) r.radio.hangsUpAt = r.clock.now() + 200;
            if (!failedAt && !r.errors.empty()) failedAt = r.clock.now();
        };
        r.engine.start();
        ASSERT_TRUE(r.runUntil([&] { return !r.errors.empty(); }, 60000));
        ASSERT_TRUE(r.radio.hangsUpAt.has_value());
        EXPECT_EQ(r.errors[0].code, 11);
        EXPECT_EQ(r.errors[0].state, 17);
        EXPECT_EQ(r.engine.connectAttempts(), 1);
        EXPECT_EQ(r.engine.failure().cause, seq::Cause::DeviceGone);
        EXPECT_LE(failedAt - *r.radio.hangsUpAt, 1u);
    }
}

// Once the last frame has gone out the radio holds the whole image: a
// device that goes away in the release (a cable pulled as the radio is
// taken out) leaves the unit written, in whichever step the loss shows,
// with what happened beside it.
TEST(Engine, ADeviceGoneInTheReleaseLeavesTheUnitWritten) {
    for (const std::int32_t target : {36, 37, 38}) {
        SCOPED_TRACE("gone in state " + std::to_string(target));
        Rig r;
        ASSERT_TRUE(r.toReady());
        useStore(r, [](image::ImageStore& s) { fillRange(s, 0x10000, Bytes(128 * 6, 0x3C)); });
        bool gone = false;
        r.radio.gone = [&gone] { return gone; };
        r.beforeStep = [&](std::int32_t s0) { gone = gone || s0 == target; };
        r.engine.start();
        ASSERT_TRUE(r.runUntil([&] { return r.engine.unitCount() == 1 || !r.errors.empty(); }, 60000));
        EXPECT_TRUE(r.errors.empty());
        EXPECT_EQ(r.engine.unitCount(), 1);
        EXPECT_EQ(r.engine.state(), 7);
        EXPECT_EQ(r.engine.errorCode(), 0);
        const seq::Failure& late = r.engine.lateFailure();
        EXPECT_EQ(late.cause, seq::Cause::DeviceGone);
        EXPECT_EQ(late.state, target);
        EXPECT_EQ(late.link.error, platform::SerialError::Gone);
        EXPECT_FALSE(r.engine.failure());
        EXPECT_FALSE(r.engine.link().isOpen());
        // The next unit starts afresh.
        gone = false;
        r.beforeStep = nullptr;
        r.engine.start();
        EXPECT_FALSE(r.engine.lateFailure());
    }
}

// Each failure carries its cause, and the step that raised it.
TEST(Engine, EveryFailureSaysWhyWhereAndWithWhichByte) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> arrange;
        seq::Cause cause;
        std::int32_t state;
        std::optional<std::uint8_t> expected, received;
        std::optional<std::int32_t> block;
        platform::SerialError link;
        const char* text;  // describe(), where the words matter
    };
    using C = seq::Cause;
    using E = platform::SerialError;
    // The system's words for the fake's error number.
    const std::string noSuchFile =
        "open failed in state 9: no such device: no such device (" + platform::osErrorText(ENOENT) + ")";
    const Case cases[] = {
        {"port cannot be opened", [](Rig& r) { r.radio.refuseOpen = true; }, C::OpenFailed, 9, {}, {}, {},
         E::NotFound, noSuchFile.c_str()},
        {"RTS on refused", refuseLineIn(10), C::LineFailed, 10, {}, {}, {}, E::Io, nullptr},
        {"loop byte unanswered", answerIn(17, {}), C::Timeout, 17, 0x00, {}, {}, E::None,
         "timeout waiting for 0x00 in state 17"},
        {"wrong answer to 0x55", answerIn(21, {0x13}), C::WrongByte, 22, 0xAA, 0x13, {}, E::None,
         "wrong byte 0x13 instead of 0xAA in state 22"},
        {"third identity query unanswered", answerIn(24, {}, 3), C::Timeout, 24, {}, {}, {}, E::None,
         "timeout waiting for a reply in state 24"},
        {"accept refused", answerIn(25, {0x03}), C::WrongByte, 25, 0x02, 0x03, {}, E::None, nullptr},
        {"fifth block refused", answerIn(33, {0xFA}, 5), C::WrongByte, 33, 0xFB, 0xFA, 0x10200, E::None,
         "wrong byte 0xFA instead of 0xFB in state 33, block 0x010200"},
        {"fifth block unanswered", answerIn(33, {}, 5), C::Timeout, 33, 0xFB, {}, 0x10200, E::None, nullptr},
        {"sum unanswered", answerIn(34, {}), C::Timeout, 34, 0xFB, {}, {}, E::None, nullptr},
        {"write times out on the start word",
         [](Rig& r) { r.radio.stallWrite = [&r] { return r.engine.state() == 18; }; }, C::WriteFailed, 18, 0x55, {},
         {}, E::Timeout, "write failed in state 18: write timed out: write timed out"},
        {"device vanishes on the third block",
         [](Rig& r) {
             r.radio.failWrite = [&r] { return r.engine.state() == 33 && r.engine.blocksAcked() == 2; };
         },
         C::DeviceGone, 33, 0xFB, {}, 0x10100, E::Gone, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        ASSERT_TRUE(r.toReady());
        useStore(r, [](image::ImageStore& s) { fillRange(s, 0x10000, Bytes(128 * 8, 0x3C)); });
        c.arrange(r);
        r.engine.start();
        ASSERT_TRUE(r.runUntil([&] { return !r.errors.empty(); }, 60000));
        const seq::Failure f = r.engine.failure();
        EXPECT_EQ(f.cause, c.cause) << seq::describe(f);
        EXPECT_EQ(f.errorCode, r.errors[0].code);
        EXPECT_EQ(f.state, c.state);
        EXPECT_EQ(f.expected, c.expected);
        EXPECT_EQ(f.received, c.received);
        EXPECT_EQ(f.blockAddress, c.block);
        EXPECT_EQ(f.link.error, c.link) << f.link.detail;
        if (c.text) {
            EXPECT_EQ(seq::describe(f), c.text);
        }
        // Kept through the way back to Ready, gone with the next start.
        r.stepOnce();
        EXPECT_EQ(r.engine.failure().cause, c.cause);
        r.engine.start();
        EXPECT_FALSE(r.engine.failure());
    }
}

TEST(Engine, AnUnclearedErrorIsReturnedByEveryLaterStep) {
    Rig r;
    r.clearErrors = false;
    ASSERT_TRUE(r.toReady());
    r.radio.refuseOpen = true;
    r.engine.start();
    ASSERT_TRUE(r.runUntil([&] { return !r.errors.empty(); }));
    for (int i = 0; i < 5; ++i) r.stepOnce();
    ASSERT_GE(r.errors.size(), 5u);
    for (const auto& e : r.errors) EXPECT_EQ(e.code, 3);
    EXPECT_EQ(r.engine.state(), 7);
    r.engine.clearError();
    const auto n = r.errors.size();
    for (int i = 0; i < 5; ++i) r.stepOnce();
    EXPECT_EQ(r.errors.size(), n);
}

TEST(Engine, CancelInAnyWriteStateClosesAtOnceAndReturnsToReady) {
    std::vector<std::int32_t> states;
    for (std::int32_t s = 8; s <= 25; ++s) states.push_back(s);
    for (std::int32_t s = 29; s <= 38; ++s) states.push_back(s);
    for (std::int32_t target : states) {
        SCOPED_TRACE("state " + std::to_string(target));
        Rig r;
        ASSERT_TRUE(r.toReady());
        useStore(r, [](image::ImageStore& s) { fillRange(s, 0x10000, Bytes(128 * 12, 0x3C)); });
        bool cancelled = false;
        bool wasOpen = false;
        r.beforeStep = [&](std::int32_t s0) {
            if (cancelled || s0 != target) return;
            if (target == 33 && r.engine.blocksAcked() < 5) return;  // mid-transfer, progress above 0
            ASSERT_TRUE(r.engine.canCancel());
            wasOpen = r.radio.isOpen;
            r.engine.cancel();
            cancelled = true;
            EXPECT_EQ(r.engine.state(), 3);
            EXPECT_EQ(r.engine.progress(), 0);
            EXPECT_EQ(r.engine.errorCode(), 0);
            EXPECT_FALSE(r.radio.isOpen);
            if (wasOpen) { EXPECT_TRUE(r.linesOffAndClosed()); }
            if (target >= 14 && target <= 36) {
                // Both lines were on: DTR goes off first, then RTS.
                ASSERT_GE(r.radio.lines.size(), 2u);
                const auto& a = r.radio.lines[r.radio.lines.size() - 2];
                EXPECT_EQ(std::make_pair(a.rts, a.dtr), std::make_pair(On, Off));
            }
        };
        r.engine.start();
        ASSERT_TRUE(r.runUntil([&] { return cancelled; }, 60000));
        // The step right after the cancel goes to Ready.
        EXPECT_EQ(r.engine.state(), 7);
        EXPECT_TRUE(r.errors.empty());
        EXPECT_EQ(r.engine.unitCount(), 0);
        EXPECT_EQ(wasOpen, target >= 10);
    }
}

TEST(Engine, UnansweredAcceptWaitsUntilCancelled) {
    Rig r;
    ASSERT_TRUE(r.toReady());
    useStore(r, [](image::ImageStore& s) { fillRange(s, 0x10000, Bytes(128, 0x3C)); });
    answerIn(25, {})(r);
    r.engine.start();
    ASSERT_TRUE(r.runUntilState(25));
    r.runFor(120000);
    EXPECT_EQ(r.engine.state(), 25);
    EXPECT_TRUE(r.errors.empty());
    std::size_t accepts = 0;
    for (const Message& m : r.radio.messages) accepts += m.payload == Bytes{0x02};
    EXPECT_EQ(accepts, 1u);  // sent once, never repeated
    r.engine.cancel();
    r.stepOnce();
    EXPECT_EQ(r.engine.state(), 7);
    EXPECT_TRUE(r.linesOffAndClosed());
}

TEST(Engine, StrayBytesAreSkippedWhileWaitingForTheHandshake) {
    for (std::int32_t target : {17, 18, 20}) {
        SCOPED_TRACE("state " + std::to_string(target));
        Rig r;
        ASSERT_TRUE(r.toReady());
        useStore(r, [](image::ImageStore& s) { fillRange(s, 0x10000, Bytes(128, 0x3C)); });
        std::uint32_t entered = 0;
        r.beforeStep = [&](std::int32_t s0) {
            if (s0 == target && !entered) {
                entered = platform::tickCount();
                r.radio.inject({0x13, 0xAA, 0xFB});  // none of them the awaited byte
            }
        };
        ASSERT_TRUE(r.writeOnce());
        EXPECT_TRUE(r.errors.empty());
        EXPECT_EQ(r.engine.unitCount(), 1);
        // One stray byte per step, then the request: sent on the fourth step.
        std::vector<fake::Frame> sentThere;
        for (const auto& f : r.radio.relayFrames())
            if (f.engineState == target) sentThere.push_back(f);
        ASSERT_EQ(sentThere.size(), 1u);
        EXPECT_GE(sentThere[0].tick - entered, 3u);
    }
}

TEST(Engine, QueuedBytesHoldOffTheBitRateProbe) {
    Rig r;
    ASSERT_TRUE(r.toReady());
    useStore(r, [](image::ImageStore& s) { fillRange(s, 0x10000, Bytes(128, 0x3C)); });
    std::uint32_t entered = 0;
    bool heldOk = true;
    r.radio.holdTx = [&] { return r.engine.state() == 20 && platform::tickCount() - entered < 300; };
    r.beforeStep = [&](std::int32_t s0) {
        if (s0 == 20 && !entered) {
            entered = platform::tickCount();
            r.radio.inject({0x13});
        }
    };
    r.afterStep = [&](std::int32_t s0) {
        if (s0 != 20 || platform::tickCount() - entered >= 300) return;
        // Nothing read, nothing sent while the driver still holds bytes.
        if (r.radio.unread() != 1) heldOk = false;
        for (const auto& m : r.radio.messages)
            if (m.engineState == 20) heldOk = false;
    };
    ASSERT_TRUE(r.writeOnce());
    EXPECT_TRUE(heldOk);
    EXPECT_TRUE(r.errors.empty());
    for (const auto& m : r.radio.messages)
        if (m.engineState == 20) { EXPECT_GE(m.payload.size(), 1u); }
    EXPECT_EQ(r.engine.unitCount(), 1);
}

TEST(Engine, ReleaseLinesWaitForTheReleaseFrameToLeave) {
    struct Case {
        std::uint32_t holdMs;
        std::uint32_t linesAfterMs;  // first line change of 36, counted from 35
    };
    for (const Case c : {Case{40, 40}, Case{5000, 1000}}) {
        SCOPED_TRACE(c.holdMs);
        Rig r;
        ASSERT_TRUE(r.toReady());
        useStore(r, [](image::ImageStore& s) { fillRange(s, 0x10000, Bytes(128, 0x3C)); });
        std::uint32_t sent = 0, moved = 0;
        r.radio.holdTx = [&] { return sent && platform::tickCount() - sent < c.holdMs; };
        r.afterStep = [&](std::int32_t s0) {
            if (s0 == 35) sent = platform::tickCount();
            if (s0 == 36 && r.engine.state() == 37) moved = platform::tickCount();
        };
        ASSERT_TRUE(r.writeOnce());
        EXPECT_TRUE(r.errors.empty());
        EXPECT_EQ(r.engine.unitCount(), 1);
        EXPECT_EQ(moved - sent, c.linesAfterMs);
    }
}

TEST(Engine, IdentityRepliesAreStoredWhateverTheirValue) {
    Rig r;
    ASSERT_TRUE(r.toReady());
    useStore(r, [](image::ImageStore& s) { fillRange(s, 0x10000, Bytes(128, 0x3C)); });
    r.radio.identity = {0xFB, 0xAA, 0x00, 0xFF};
    ASSERT_TRUE(r.writeOnce());
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.engine.identityBytes(), (std::array<std::uint8_t, 4>{0xFB, 0xAA, 0x00, 0xFF}));
}

TEST(Engine, TimerBudgets) {
    // 17 and 18 share the 5000 ms armed at the end of 13.
    {
        Rig r;
        ASSERT_TRUE(r.toReady());
        std::uint32_t armed = 0, entered18 = 0;
        r.afterStep = [&](std::int32_t s0) {
            if (s0 == 13) armed = platform::tickCount();
            if (s0 == 17 && r.engine.state() == 18) entered18 = platform::tickCount();
        };
        r.radio.answer = [](const Message& m) -> std::optional<Reply> {
            if (m.engineState == 17) return Reply{{0x00}, 3000};
            if (m.engineState == 18) return Reply{};
            return std::nullopt;
        };
        r.engine.start();
        ASSERT_TRUE(r.runUntil([&] { return !r.errors.empty(); }));
        EXPECT_EQ(r.errors[0].code, 4);
        EXPECT_EQ(r.errors[0].state, 18);
        EXPECT_GT(entered18 - armed, 3000u);
        EXPECT_EQ(r.errors[0].tick - armed, 5000u);
    }
    // 20, 22 and the first identity query share the 5000 ms armed in 19;
    // every later query has 5000 ms of its own.
    struct Delays {
        std::uint32_t probe, query1, later;
        bool fails;
    };
    for (const Delays d : {Delays{2000, 3100, 4900, true}, Delays{2000, 2000, 4900, false}}) {
        Rig r;
        ASSERT_TRUE(r.toReady());
        useStore(r, [](image::ImageStore& s) { fillRange(s, 0x10000, Bytes(128, 0x3C)); });
        std::uint32_t armed = 0;
        r.afterStep = [&](std::int32_t s0) {
            if (s0 == 19) armed = platform::tickCount();
        };
        r.radio.answer = [&](const Message& m) -> std::optional<Reply> {
            if (m.engineState == 21) return Reply{{0xAA}, d.probe};
            if (m.payload == Bytes{0x44}) return Reply{{0x01}, d.query1};
            if (m.engineState == 24) return Reply{{0x01}, d.later};
            return std::nullopt;
        };
        ASSERT_TRUE(r.writeOnce());
        if (d.fails) {
            ASSERT_EQ(r.errors.size(), 1u);
            EXPECT_EQ(r.errors[0].code, 7);
            EXPECT_EQ(r.errors[0].state, 24);
            EXPECT_EQ(r.errors[0].tick - armed, 5000u);
        } else {
            EXPECT_TRUE(r.errors.empty());
            EXPECT_EQ(r.engine.unitCount(), 1);
        }
    }
    // 29 has 12000 ms from the last step of 25, however long 25 took.
    {
        Rig r;
        ASSERT_TRUE(r.toReady());
        std::uint32_t left25 = 0;
        r.afterStep = [&](std::int32_t s0) {
            if (s0 == 25 && r.engine.state() == 29) left25 = platform::tickCount();
        };
        r.radio.answer = [](const Message& m) -> std::optional<Reply> {
            if (m.engineState == 25) return Reply{{0x02}, 9000};
            return std::nullopt;
        };
        r.engine.start();
        ASSERT_TRUE(r.runUntil([&] { return !r.errors.empty(); }));
        EXPECT_EQ(r.errors[0].code, 6);
        EXPECT_EQ(r.errors[0].state, 29);
        EXPECT_EQ(r.errors[0].tick - left25, 12000u);
    }
}

TEST(Engine, StoresOfOtherShapes) {
    struct Case {
        const char* name;
        std::function<void(image::ImageStore&)> fill;
        std::vector<std::int32_t> blocks;
    };
    const Case cases[] = {
        {"no non-blank block", [](image::ImageStore& s) { fillRange(s, 0x10000, Bytes(512, 0xFF)); }, {}},
        {"empty store", [](image::ImageStore&) {}, {}},
        {"first address not a multiple of 128",
         [](image::ImageStore& s) { fillRange(s, 0x10040, Bytes(200, 0x11)); },
         {0x10000, 0x10080, 0x10100}},
        {"blank block inside the range",
         [](image::ImageStore& s) {
             Bytes b(128 * 5, 0x22);
             std::fill(b.begin() + 256, b.begin() + 384, 0xFF);
             fillRange(s, 0x20000, b);
         },
         {0x20000, 0x20080, 0x20180, 0x20200}},
        {"highest address starts a block",
         [](image::ImageStore& s) { fillRange(s, 0x20000, Bytes(129, 0x33)); },
         {0x20000, 0x20080}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        ASSERT_TRUE(r.toReady());
        useStore(r, c.fill);
        std::vector<std::int32_t> progress;
        r.afterStep = [&](std::int32_t s0) {
            if (s0 == 33 && (progress.empty() || progress.back() != r.engine.progress()))
                progress.push_back(r.engine.progress());
        };
        ASSERT_TRUE(r.writeOnce());
        EXPECT_TRUE(r.errors.empty());
        EXPECT_TRUE(r.radio.violations.empty());
        EXPECT_EQ(blockAddresses(r.radio), c.blocks);
        const auto n = static_cast<std::int32_t>(c.blocks.size());
        EXPECT_EQ(r.engine.blocksToSend(), n);
        EXPECT_EQ(r.engine.blocksAcked(), n);
        ASSERT_TRUE(r.radio.sumReceived);
        EXPECT_EQ(*r.radio.sumReceived, r.engine.image().sum(0, 0x3FFFF));
        EXPECT_TRUE(flashMatches(r.radio, r.engine.image()));
        // Progress steps through k * 255 / n and ends full; without blocks
        // it never moves.
        std::vector<std::int32_t> want = {0};
        for (std::int32_t k = 1; k <= n; ++k) want.push_back(k * 255 / n);
        if (n == 0) want = {0};
        EXPECT_EQ(progress, want);
        EXPECT_EQ(r.engine.unitCount(), 1);
    }
}

TEST(Engine, ARangeEndingAtTheTopAddressEndsTheBlockLoop) {
    // The last block starts 128 below the largest address a block can have;
    // stepping past it must end the loop, not wrap round to the bottom.
    Rig r;
    ASSERT_TRUE(r.toReady());
    useStore(r, [](image::ImageStore& s) { fillRange(s, INT32_MAX - 255, Bytes(256, 0x44)); });
    ASSERT_TRUE(r.writeOnce(60000));
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.engine.blocksToSend(), 2);
    EXPECT_EQ(r.engine.blocksAcked(), 2);
    // Block packets carry 24 address bits.
    EXPECT_EQ(blockAddresses(r.radio), (std::vector<std::int32_t>{0xFFFF00, 0xFFFF80}));
    EXPECT_EQ(r.engine.unitCount(), 1);
}

TEST(Engine, UnitCounterWrapsAfter999999Writes) {
    Rig r;
    ASSERT_TRUE(r.toReady());
    useStore(r, [](image::ImageStore& s) { fillRange(s, 0x10000, Bytes(128, 0x3C)); });
    seq::testing::setUnitCount(r.engine, 999997);
    ASSERT_TRUE(r.writeOnce());
    EXPECT_EQ(r.engine.unitCount(), 999998);  // shown as unit 999999
    ASSERT_TRUE(r.writeOnce());
    EXPECT_EQ(r.engine.unitCount(), 0);  // shown as unit 1 again
}

TEST(EngineDeathTest, AnImageBelowTheStartAddressStopsTheTool) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        std::int32_t first;
        std::size_t bytes;
        std::optional<std::int32_t> last = {};  // instead of the one the bytes give
    };
    // The last two are more than the store holds: nothing is loaded, and the
    // empty store fails the same check instead of being written past.
    const Case cases[] = {{"first address 0x7FFF", 0x7FFF, 300},
                          {"first address 0", 0, 300},
                          {"negative first address", -16, 300},
                          {"larger than the store", 0x10000, 0x40001},
                          {"span beyond 32 bits", -16, 300, INT32_MAX}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig::OwnedImage bad(c.first, Bytes(c.bytes, 0x12));
        if (c.last) bad.descriptor.lastAddress = *c.last;
        EXPECT_EXIT(
            {
                Rig r(bad.descriptor);
                r.engine.setOnImageRejected([&r] { std::fprintf(stderr, "rejected in state %d\n", r.engine.state()); });
                r.toReady();
                std::fprintf(stderr, "still running\n");
            },
            ::testing::ExitedWithCode(3), "rejected in state 2\nAbnormal program termination");
    }
}

TEST(Engine, ImageAtTheLowestAllowedAddressLoads) {
    const rig::OwnedImage ok(0x8000, Bytes(300, 0x12));
    Rig r(ok.descriptor);
    ASSERT_TRUE(r.toReady());
    EXPECT_EQ(r.engine.image().lowest(), 0x8000);
    EXPECT_EQ(r.engine.image().byteAt(0x8000 + 299), 0x12);
    EXPECT_EQ(r.engine.image().byteAt(0x8000 + 300), 0xFF);
}

}  // namespace

// --- pacing: when the heartbeat lets the next step come ---------------------

namespace {

// Steps per state and the tick of each, over one write.
struct StepLog {
    std::vector<std::pair<std::int32_t, std::uint32_t>> steps;  // (state at entry, tick)
    int in(std::int32_t s) const {
        return static_cast<int>(std::count_if(steps.begin(), steps.end(), [s](const auto& e) { return e.first == s; }));
    }
    std::uint32_t firstTickIn(std::int32_t s) const {
        for (const auto& e : steps)
            if (e.first == s) return e.second;
        return 0;
    }
    std::uint32_t lastTickIn(std::int32_t s) const {
        std::uint32_t t = 0;
        for (const auto& e : steps)
            if (e.first == s) t = e.second;
        return t;
    }
};

void logSteps(Rig& r, StepLog& log) {
    r.beforeStep = [&log](std::int32_t s0) { log.steps.push_back({s0, platform::tickCount()}); };
}

// One whole write of a one-block store, every step logged.
StepLog logOneWrite(Rig& r) {
    StepLog log;
    EXPECT_TRUE(r.toReady());
    useStore(r, [](image::ImageStore& s) { fillRange(s, 0x10000, Bytes(128, 0x3C)); });
    logSteps(r, log);
    EXPECT_TRUE(r.writeOnce());
    EXPECT_TRUE(r.errors.empty());
    r.beforeStep = nullptr;
    return log;
}

}  // namespace

// A waiting state sleeps until its byte and takes it on the tick it comes:
// one step to take it (two where the state also sends), none in between.
TEST(Pacing, AByteWakesTheWaitingStateAtOnce) {
    struct Case {
        const char* name;
        std::int32_t state;          // the waiting state
        std::int32_t sentIn;         // where the awaited request goes out
        std::uint32_t delayMs;       // the radio's answer comes this late
        int stepsInState;
    };
    const Case cases[] = {
        {"loop check, sent in the state itself", 17, 17, 40, 2},
        {"bit-rate answer", 22, 21, 37, 1},
        {"the ready byte, already there with the accept answer", 29, 25, 0, 1},
        {"the sum's acknowledgement", 34, 34, 250, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        ASSERT_TRUE(r.toReady());
        useStore(r, [](image::ImageStore& s) { fillRange(s, 0x10000, Bytes(128 * 3, 0x3C)); });
        std::uint32_t asked = 0;
        r.radio.answer = [&](const Message& m) -> std::optional<Reply> {
            if (m.engineState != c.sentIn || asked) return std::nullopt;
            asked = platform::tickCount();
            if (c.state == 29) return Reply{{0x02, 0xAA}, 0};
            if (c.state == 34) return Reply{{0xFB}, c.delayMs};
            if (c.state == 17) return Reply{{0x00}, c.delayMs};
            return Reply{{0xAA}, c.delayMs};
        };
        StepLog log;
        logSteps(r, log);
        ASSERT_TRUE(r.writeOnce());
        EXPECT_TRUE(r.errors.empty());
        EXPECT_EQ(log.in(c.state), c.stepsInState);
        EXPECT_EQ(log.lastTickIn(c.state) - asked, c.delayMs);
    }
}

// A pause sleeps to its countdown: the step after it comes at its time.
TEST(Pacing, ADueTimerWakesThePauseAtItsTime) {
    Rig r;
    const StepLog log = logOneWrite(r);
    // 14 arms 100 ms for 15; 30 arms 1000 ms for 31. 15 also wakes at
    // once for the loader's noise at the old rate, which it drops.
    EXPECT_EQ(log.in(15), 2);
    EXPECT_EQ(log.firstTickIn(15), log.firstTickIn(14));
    EXPECT_EQ(log.lastTickIn(15) - log.firstTickIn(14), 100u);
    EXPECT_EQ(log.in(31), 1);
    EXPECT_EQ(log.firstTickIn(31) - log.firstTickIn(30), 1000u);

    // A drain spread over steps sleeps its 100 ms between them.
    Rig spread;
    spread.engine.setDrainInSteps(true);
    const StepLog spreadLog = logOneWrite(spread);
    EXPECT_EQ(spreadLog.in(13), 2);
    EXPECT_EQ(spreadLog.lastTickIn(13) - spreadLog.firstTickIn(13), 100u);
    // The noise dropped at once, the rate switch at its time, the loader's
    // answer dropped as it comes 50 ms on, the drain's end 100 ms on.
    EXPECT_EQ(spreadLog.in(15), 4);
    EXPECT_EQ(spreadLog.lastTickIn(15) - spreadLog.firstTickIn(14), 200u);

    // An answer that never comes: one step to send, one at the timeout.
    Rig silent;
    ASSERT_TRUE(silent.toReady());
    silent.radio.answer = [](const Message& m) -> std::optional<Reply> {
        if (m.engineState == 21) return Reply{};
        return std::nullopt;
    };
    StepLog slog;
    logSteps(silent, slog);
    silent.engine.start();
    ASSERT_TRUE(silent.runUntil([&] { return !silent.errors.empty(); }));
    EXPECT_EQ(silent.errors[0].code, 5);
    EXPECT_EQ(slog.in(22), 1);
    EXPECT_EQ(silent.errors[0].tick - slog.firstTickIn(19), 5000u);
}

// States that advance by themselves are kMinTickMs apart, so the loader sees
// every level of the RTS/DTR sequences for at least that long, and no more.
TEST(Pacing, SelfAdvancingStatesStayAMinimumTickApart) {
    Rig r;
    const StepLog log = logOneWrite(r);
    // Classed by the state a step leaves the engine in, which is what the
    // next step starts in.
    for (std::size_t i = 1; i < log.steps.size(); ++i) {
        const std::int32_t s = log.steps[i].first;
        const bool selfAdvancing = s == 8 || s == 9 || (s >= 10 && s <= 14) || s == 16 || s == 19 || s == 21 ||
                                   s == 23 || s == 30 || s == 32 || (s >= 35 && s <= 39);
        if (!selfAdvancing) continue;
        // Exactly the minimum, not more; the drains of 13 and 15 pause
        // inside their step.
        const std::int32_t before = log.steps[i - 1].first;
        const std::uint32_t want = platform::kMinTickMs + (before == 13 || before == 15 ? 100 : 0);
        EXPECT_EQ(log.steps[i].second - log.steps[i - 1].second, want) << "into " << s;
    }
    std::vector<fake::LineChange> moves;  // the changes of the boot and release sequences
    for (const auto& l : r.radio.lines)
        if ((l.engineState >= 10 && l.engineState <= 12) || (l.engineState >= 36 && l.engineState <= 38))
            moves.push_back(l);
    ASSERT_EQ(moves.size(), 6u);
    for (std::size_t i = 1; i < 3; ++i) EXPECT_GE(moves[i].tick - moves[i - 1].tick, platform::kMinTickMs);
    for (std::size_t i = 4; i < 6; ++i) EXPECT_GE(moves[i].tick - moves[i - 1].tick, platform::kMinTickMs);
}

// Ready with nothing due asks for nothing: the heartbeat would sleep until
// woken. A front end's wake ends that sleep at once.
TEST(Pacing, ReadyDoesNotWakeUntilTheFrontEndDoes) {
    Rig r;
    ASSERT_TRUE(r.toReady());
    r.stepOnce();
    const platform::TickNeed idle = r.engine.tickNeed();
    EXPECT_FALSE(idle.again);
    EXPECT_FALSE(idle.withinMs);
    EXPECT_FALSE(idle.input);
    const std::uint32_t t0 = r.clock.now();
    EXPECT_TRUE(r.heart.beat(idle).never);
    EXPECT_EQ(r.clock.now(), t0);

    // OK on the user-interface thread: start, then wake the sleeping beat.
    r.engine.start();
    r.heart.wake();
    const platform::Heartbeat::Woke woke = r.heart.beat(idle);
    EXPECT_TRUE(woke.woken);
    EXPECT_EQ(r.clock.now(), t0);
    r.tick();
    EXPECT_EQ(r.engine.state(), 9);
    EXPECT_TRUE(r.engine.tickNeed().again);
}
