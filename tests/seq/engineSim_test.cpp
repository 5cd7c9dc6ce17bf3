// The engine against the simulated radio, bytes taking their wire time at
// the configured baud rate, all in virtual time.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "rig.h"
#include "seq/engineTesting.h"
#include "sim/radio.h"

namespace {

using rig::Rig;

std::unique_ptr<sim::Radio> makeRadio(const std::string& faults, std::array<std::uint8_t, 4> identity = {'6', '1', '4', '3'}) {
    sim::RadioOptions o;
    o.identity = identity;
    std::string error;
    EXPECT_TRUE(sim::parseFaults(faults, o.faults, error)) << error;
    return std::make_unique<sim::Radio>(o);
}

// The radio comes first so that it outlives the engine's open device.
struct RadioHolder {
    std::unique_ptr<sim::Radio> simRadio;
};

struct SimRig : RadioHolder, Rig {
    explicit SimRig(const std::string& faults = "", std::array<std::uint8_t, 4> identity = {'6', '1', '4', '3'})
        : RadioHolder{makeRadio(faults, identity)} {
        connectTo(*simRadio);
    }
    void connectTo(sim::Radio& to) {
        engine.link().setPortOpener([&to](std::int32_t) { return PortTarget{to.connect(), "sim"}; });
    }
};

void useSmallStore(Rig& r) {
    image::ImageStore& s = seq::testing::imageStore(r.engine);
    s.clear(0xFF);
    std::uint8_t* p = s.reserve(0x10000, 128 * 6);
    for (int i = 0; i < 128 * 6; ++i) p[i] = static_cast<std::uint8_t>(i * 7 + 1);
}

TEST(EngineOnSimulatedRadio, WritesTheBuiltInImage) {
    SimRig r("", {0x91, 0x82, 0x73, 0x64});
    ASSERT_TRUE(r.toReady());
    std::vector<std::int32_t> progressIn33;
    bool progressHeld = true;
    r.afterStep = [&](std::int32_t s0) {
        if (s0 == 33) progressIn33.push_back(r.engine.progress());
        if (s0 >= 34 && s0 <= 39 && r.engine.progress() != 255) progressHeld = false;
    };
    ASSERT_TRUE(r.writeOnce());
    r.stepOnce();

    EXPECT_TRUE(r.errors.empty());
    EXPECT_TRUE(r.simRadio->violations().empty());
    const auto units = r.simRadio->units();
    ASSERT_EQ(units.size(), 1u);
    EXPECT_TRUE(units[0].completed);
    EXPECT_TRUE(units[0].ended);

    const image::ImageStore& img = r.engine.image();
    const auto& flash = r.simRadio->flash();
    ASSERT_EQ(flash.size(), 0x40000u);
    std::int32_t wrong = 0;
    for (std::int32_t a = 0; a < 0x40000; ++a) {
        const std::uint8_t want = (a >= 0x10000 && a <= 0x2C0EF) ? img.byteAt(a) : 0xFF;
        wrong += flash[static_cast<std::size_t>(a)] != want;
    }
    EXPECT_EQ(wrong, 0);
    ASSERT_TRUE(units[0].hostSum);
    EXPECT_EQ(*units[0].hostSum, img.sum(0, 0x3FFFF));

    EXPECT_EQ(r.engine.identityBytes(), (std::array<std::uint8_t, 4>{0x91, 0x82, 0x73, 0x64}));
    EXPECT_TRUE(progressHeld);
    EXPECT_TRUE(std::is_sorted(progressIn33.begin(), progressIn33.end()));
    ASSERT_FALSE(progressIn33.empty());
    EXPECT_EQ(progressIn33.back(), 255);
    EXPECT_EQ(r.engine.state(), 7);
    EXPECT_EQ(r.engine.unitCount(), 1);
    EXPECT_FALSE(r.engine.link().isOpen());
}

TEST(EngineOnSimulatedRadio, UnitAfterUnitAfterAnErrorAndAfterACancel) {
    const auto other = makeRadio("silent@identity:3");
    SimRig r;
    ASSERT_TRUE(r.toReady());
    useSmallStore(r);
    ASSERT_TRUE(r.writeOnce());
    ASSERT_TRUE(r.writeOnce());
    EXPECT_EQ(r.engine.unitCount(), 2);

    r.connectTo(*other);
    ASSERT_TRUE(r.writeOnce());
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].code, 7);
    r.connectTo(*r.simRadio);

    r.engine.start();
    ASSERT_TRUE(r.runUntil([&] { return r.engine.state() == 33 && r.engine.blocksAcked() == 2; }));
    r.engine.cancel();
    r.stepOnce();
    EXPECT_EQ(r.engine.state(), 7);

    ASSERT_TRUE(r.writeOnce());
    EXPECT_EQ(r.engine.unitCount(), 3);
    EXPECT_EQ(r.errors.size(), 1u);
    EXPECT_TRUE(r.simRadio->violations().empty());
    const auto units = r.simRadio->units();
    ASSERT_EQ(units.size(), 4u);
    EXPECT_TRUE(units[0].completed);
    EXPECT_TRUE(units[1].completed);
    EXPECT_FALSE(units[2].completed);  // the cancelled one
    EXPECT_TRUE(units[3].completed);
}

TEST(EngineOnSimulatedRadio, FaultsEndTheWriteWithTheirErrorCode) {
    struct Case {
        const char* faults;
        std::int32_t code;
        std::int32_t state;
    };
    const Case cases[] = {
        {"busy", 3, 9},
        {"line-fail@rts:1", 4, 10},
        {"line-fail@dtr:1", 4, 11},
        {"line-fail@rts:2", 4, 12},
        {"silent@sync", 4, 17},
        {"silent@start", 4, 18},
        {"silent@bitrate:1", 5, 20},
        {"stray@bitrate:2=1", 5, 22},
        {"reply@bitrate:2=0x13", 5, 22},
        {"silent@identity:2", 7, 24},
        {"reply@accept=0x05", 7, 25},
        {"reply@ready=0x05", 6, 29},
        {"silent@ready", 6, 29},
        {"reply@block:3=0x05", 8, 33},
        {"silent@block:3", 8, 33},
        {"stuck@block:3", 8, 33},  // the bytes never leave: no answer
        {"reply@sum=0x05", 8, 34},
        {"silent@sum", 8, 34},
        // The radio counts real changes only, so 36 (RTS already on) cannot
        // fail here; the scripted radio covers it.
        {"line-fail@dtr:2", 9, 37},
        {"line-fail@rts:4", 9, 38},
        // State 13 ignores its line results: the loader never answers.
        {"line-fail@rts:3", 4, 17},
        {"vanish@boot:1", 11, 14},
        {"vanish@block:3", 11, 33},
        {"stuck@block:3=10", 11, 33},  // the write itself times out
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        SimRig r(c.faults);
        ASSERT_TRUE(r.toReady());
        useSmallStore(r);
        r.engine.start();
        ASSERT_TRUE(r.runUntil([&] { return !r.errors.empty(); }, 60000));
        ASSERT_EQ(r.errors.size(), 1u);
        EXPECT_EQ(r.errors[0].code, c.code);
        EXPECT_EQ(r.errors[0].state, c.state);
        r.stepOnce();
        EXPECT_EQ(r.engine.state(), 7);
        EXPECT_FALSE(r.engine.link().isOpen());
        EXPECT_EQ(r.engine.unitCount(), 0);
    }
}

TEST(EngineOnSimulatedRadio, StrayBytesBeforeTheHandshakeRepliesAreSkipped) {
    for (const char* faults : {"stray@sync=3", "stray@start=3", "stray@bitrate:1=3"}) {
        SCOPED_TRACE(faults);
        SimRig r(faults);
        ASSERT_TRUE(r.toReady());
        useSmallStore(r);
        ASSERT_TRUE(r.writeOnce());
        EXPECT_TRUE(r.errors.empty());
        EXPECT_EQ(r.engine.unitCount(), 1);
        EXPECT_TRUE(r.simRadio->violations().empty());
    }
}

}  // namespace

namespace {

// The radio's own record of each attempt: the lines into the loader, both
// boot commands at their rates, and how the attempt ended.
struct AttemptSeen {
    bool loaderStarted = false;
    bool bothBootCommands = false;
    std::string end;
};

std::vector<AttemptSeen> attemptsSeen(const sim::Radio& radio) {
    std::vector<AttemptSeen> out;
    for (const sim::Event& e : radio.timeline()) {
        if (e.unit == 0) continue;
        if (out.size() < e.unit) out.resize(e.unit);
        AttemptSeen& a = out[e.unit - 1];
        if (e.text == "boot loader started, listening at 9600 baud") a.loaderStarted = true;
        if (e.text == "second boot command") a.bothBootCommands = true;
        if (e.kind == sim::EventKind::Unit && e.text.find(" ends: ") != std::string::npos)
            a.end = e.text.substr(e.text.find(" ends: ") + 7);
    }
    return out;
}

}  // namespace

TEST(EngineConnectAttempts, ARadioThatFirstAnswersOnTheThirdAttemptIsWritten) {
    SimRig r("unseated=2");
    ASSERT_TRUE(r.toReady());
    useSmallStore(r);
    r.engine.setConnectAttempts(3);
    std::vector<std::int32_t> attemptAt10;
    r.afterStep = [&](std::int32_t s0) {
        if (s0 != 10 && r.engine.state() == 10) attemptAt10.push_back(r.engine.connectAttempts());
    };
    const std::uint32_t t0 = platform::tickCount();
    ASSERT_TRUE(r.writeOnce());

    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.engine.unitCount(), 1);
    EXPECT_EQ(r.engine.connectAttempts(), 3);
    EXPECT_EQ(attemptAt10, (std::vector<std::int32_t>{1, 2, 3}));
    // Each failed attempt waits out the loop check's 5 s and the pause.
    EXPECT_GE(platform::tickCount() - t0, 2u * (5000 + 500));
    // The strict radio saw three clean boot sequences: no violation, the
    // first two released before completion, the third written.
    EXPECT_TRUE(r.simRadio->violations().empty());
    const auto seen = attemptsSeen(*r.simRadio);
    ASSERT_EQ(seen.size(), 3u);
    for (const AttemptSeen& a : seen) {
        EXPECT_TRUE(a.loaderStarted);
        EXPECT_TRUE(a.bothBootCommands);
    }
    EXPECT_EQ(seen[0].end, "released before completion");
    EXPECT_EQ(seen[1].end, "released before completion");
    const auto units = r.simRadio->units();
    ASSERT_EQ(units.size(), 3u);
    EXPECT_TRUE(units[2].completed);
    EXPECT_EQ(units[0].bytesFromRadio + units[1].bytesFromRadio, 0u);
}

// The pseudo-terminal radio has no modem lines to see the reset between
// two attempts by: it must still hear each one as a new boot sequence.
TEST(EngineConnectAttempts, ARadioWithoutModemLinesHearsEachAttemptAfresh) {
    struct NoLinesRig : RadioHolder, Rig {
        NoLinesRig() {
            sim::RadioOptions o;
            o.checkLines = false;
            std::string error;
            EXPECT_TRUE(sim::parseFaults("unseated=2", o.faults, error)) << error;
            simRadio = std::make_unique<sim::Radio>(o);
            engine.link().setPortOpener([this](std::int32_t) { return PortTarget{simRadio->connect(), "sim"}; });
        }
    } r;
    ASSERT_TRUE(r.toReady());
    useSmallStore(r);
    r.engine.setConnectAttempts(3);
    ASSERT_TRUE(r.writeOnce());
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.engine.connectAttempts(), 3);
    EXPECT_TRUE(r.simRadio->violations().empty()) << r.simRadio->violations().front().what;
    ASSERT_EQ(r.simRadio->units().size(), 1u);  // one open: one radio
    EXPECT_TRUE(r.simRadio->units()[0].completed);
}

TEST(EngineConnectAttempts, OnlyARadioThatSaidNothingIsTriedAgain) {
    struct Case {
        const char* faults;
        std::int32_t attempts;  // the limit
        std::int32_t code;      // the write's error
        std::int32_t state;
        std::int32_t made;      // connect attempts the write made
    };
    const Case cases[] = {
        {"unseated=5", 3, 4, 17, 3},         // all used up: error 4 as before
        {"unseated=1", 1, 4, 17, 1},         // one attempt, the default
        {"silent@start", 5, 4, 18, 1},       // answered the loop check, then nothing
        {"reply@sync=0x05", 5, 4, 17, 1},    // a byte, but not the awaited one
        {"silent@bitrate:1", 5, 5, 20, 1},   // later steps are never tried again
        {"line-fail@rts:1", 5, 4, 10, 1},    // a line that fails is no silence
        {"busy", 5, 3, 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        SimRig r(c.faults);
        ASSERT_TRUE(r.toReady());
        useSmallStore(r);
        r.engine.setConnectAttempts(c.attempts);
        r.engine.start();
        ASSERT_TRUE(r.runUntil([&] { return !r.errors.empty(); }, 60000));
        ASSERT_EQ(r.errors.size(), 1u);
        EXPECT_EQ(r.errors[0].code, c.code);
        EXPECT_EQ(r.errors[0].state, c.state);
        EXPECT_EQ(r.engine.connectAttempts(), c.made);
        EXPECT_EQ(r.engine.failure().state, c.state);
        r.stepOnce();
        EXPECT_EQ(r.engine.state(), 7);
        EXPECT_FALSE(r.engine.link().isOpen());
        EXPECT_TRUE(r.simRadio->violations().empty());
    }
}

TEST(EngineConnectAttempts, NoLimitTriesUntilCancelledAndThePauseHasBothLinesOff) {
    SimRig r("silent@sync");
    ASSERT_TRUE(r.toReady());
    useSmallStore(r);
    r.engine.setConnectAttempts(0);
    r.engine.start();
    ASSERT_TRUE(r.runUntil([&] { return r.engine.connectAttempts() == 6; }, 60000));
    EXPECT_TRUE(r.errors.empty());
    // In the pause: both lines off, nothing due but its countdown and
    // whatever the device says (a hang-up).
    ASSERT_TRUE(r.runUntil([&] { return r.engine.state() == 17 && r.engine.link().isOpen() &&
                                        r.engine.link().config().dtr == platform::LineControl::Off; },
                           10000));
    EXPECT_EQ(r.engine.link().config().rts, platform::LineControl::Off);
    EXPECT_EQ(r.engine.link().baudRate(), 9600u);
    const platform::TickNeed need = r.engine.tickNeed();
    ASSERT_TRUE(need.withinMs.has_value());
    EXPECT_LE(*need.withinMs, 500u);
    EXPECT_FALSE(need.again);
    r.engine.cancel();
    r.stepOnce();
    EXPECT_EQ(r.engine.state(), 7);
    EXPECT_FALSE(r.engine.link().isOpen());
    EXPECT_TRUE(r.errors.empty());
    EXPECT_TRUE(r.simRadio->violations().empty());
    // The next write counts its attempts afresh.
    r.engine.setConnectAttempts(1);
    ASSERT_TRUE(r.writeOnce());
    EXPECT_EQ(r.engine.connectAttempts(), 1);
}
