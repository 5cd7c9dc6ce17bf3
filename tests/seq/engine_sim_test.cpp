// The engine against the simulated radio, bytes taking their wire time at
// the configured baud rate, all in virtual time.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "rig.h"
#include "sim/radio.h"

namespace {

using rig::Rig;

// Turns the fault text into options and builds a radio from them. The check is an EXPECT because a
// fatal assertion cannot be used in a function that returns a value: a text that does not parse
// fails the test, but a radio is still handed back.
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

// The order of the bases matters: they are destroyed in reverse, so Rig and its engine go before
// the radio. Construction needs it too, as connectTo uses the finished radio.
struct SimRig : RadioHolder, Rig {
    explicit SimRig(const std::string& faults = "", std::array<std::uint8_t, 4> identity = {'6', '1', '4', '3'})
        : RadioHolder{makeRadio(faults, identity)} {
        connectTo(*simRadio);
    }
    // Takes effect when the engine next opens its port, not on a connection already open. The
    // opener keeps a reference, so the radio has to outlive its use by the rig; the port number
    // asked for is ignored.
    void connectTo(sim::Radio& to) {
        engine.link().setPortOpener([&to](std::int32_t) { return PortTarget{to.connect(), "sim"}; });
    }
};

void useSmallStore(Rig& r) {
    clsMotS& s = r.engine.mutableImage();
    s.clear(0xFF);
    std::uint8_t* p = s.reserve(0x10000, 128 * 6);
    for (int i = 0; i < 128 * 6; ++i) p[i] = static_cast<std::uint8_t>(i * 7 + 1);
}

TEST(EngineOnSimulatedRadio, WritesTheBuiltInImage) {
    SimRig r("", {0x91, 0x82, 0x73, 0x64});
    ASSERT_TRUE(r.toReady());
    std::vector<std::int32_t> progressIn33;
    bool progressHeld = true;
    // s0 is the state the step began in. Progress may climb while 33 sends the blocks; from 34 to
    // 39 it has to stay at 255.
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

    const clsMotS& img = r.engine.image();
    const auto& flash = r.simRadio->flash();
    ASSERT_EQ(flash.size(), 0x40000u);
    std::int32_t wrong = 0;
    for (std::int32_t a = 0; a < 0x40000; ++a) {
        // Outside the image's range the flash must still read as erased, which shows that nothing
        // was written past either end.
        const std::uint8_t want = (a >= 0x10000 && a <= 0x2C0EF) ? img.byteAt(a) : 0xFF;
        // Mismatches are counted so that a bad write gives one failure instead of up to 262144.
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
    // Declared before the rig, so that it outlives the engine that connects to it for one write.
    const auto other = makeRadio("silent@identity:3");
    SimRig r;
    ASSERT_TRUE(r.toReady());
    useSmallStore(r);
    ASSERT_TRUE(r.writeOnce());
    ASSERT_TRUE(r.writeOnce());
    EXPECT_EQ(r.engine.unitCount(), 2);

    r.connectTo(*other);
    // writeOnce is true for a write that ends in an error as well, so the outcome has to be read
    // from errors.
    ASSERT_TRUE(r.writeOnce());
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].code, 7);
    r.connectTo(*r.simRadio);

    r.engine.start();
    // Two of the six blocks are acknowledged at this point, so the cancel falls in the middle of
    // the transfer.
    ASSERT_TRUE(r.runUntil([&] { return r.engine.state() == 33 && r.engine.blocksAcked() == 2; }));
    r.engine.cancel();
    r.stepOnce();
    EXPECT_EQ(r.engine.state(), 7);

    ASSERT_TRUE(r.writeOnce());
    EXPECT_EQ(r.engine.unitCount(), 3);
    EXPECT_EQ(r.errors.size(), 1u);
    EXPECT_TRUE(r.simRadio->violations().empty());
    const auto units = r.simRadio->units();
    // Two good writes, the cancelled one and the last one reached this radio; the failed write
    // went to the other. unitCount says 3 because a cancelled write does not count.
    ASSERT_EQ(units.size(), 4u);
    EXPECT_TRUE(units[0].completed);
    EXPECT_TRUE(units[1].completed);
    EXPECT_FALSE(units[2].completed);  // the cancelled one
    EXPECT_TRUE(units[3].completed);
}

TEST(EngineOnSimulatedRadio, FaultsEndTheWriteWithTheirErrorCode) {
    // state is where the engine notices the fault, which may be later than where it strikes: the
    // third RTS change fails in 13 but shows as silence in 17.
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
        // After an error the engine is one step short of Ready; this step takes it there.
        r.stepOnce();
        EXPECT_EQ(r.engine.state(), 7);
        EXPECT_FALSE(r.engine.link().isOpen());
        EXPECT_EQ(r.engine.unitCount(), 0);
    }
}

TEST(EngineOnSimulatedRadio, StrayBytesBeforeTheHandshakeRepliesAreSkipped) {
    // The tolerance ends with these three replies: in the table above, a stray byte at the second
    // bit-rate message ends the write with error 5.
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
