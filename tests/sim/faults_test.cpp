#include <gtest/gtest.h>

#include <algorithm>

#include "platform/tick.h"
#include "sim/faults.h"
#include "sim/radio.h"
#include "scriptHost.h"

namespace {

using simtest::Bench;
using simtest::Bytes;
using simtest::Outcome;
using simtest::smallImage;

// EXPECT and not ASSERT, because ASSERT needs a function that returns void. If the text does not
// parse, the test is marked as failed but runs on without faults, since a failed parse leaves the
// rows as they were.
sim::RadioOptions withFaults(const std::string& text) {
    sim::RadioOptions o;
    std::string error;
    EXPECT_TRUE(sim::parseFaults(text, o.faults, error)) << error;
    return o;
}

// Each row is parsed twice. The first pass must give the normal form, with blanks around a row
// gone and hex turned into decimal, so 0xAA comes back as 170. The second parses that form and
// must give it again, so the output of text() is good as input.
TEST(FaultText, RowsParseAndWriteBack) {
    const struct {
        const char* text;
        const char* normal;
    } rows[] = {
        {"", ""},
        {"silent@block:10", "silent@block:10"},
        {" reply@accept=0x05 , stray@sync=3", "reply@accept=5,stray@sync=3"},
        {"delay@identity:2=800,program-delay=20", "delay@identity:2=800,program-delay=20"},
        {"vanish@block:100,stuck@block:5,stuck@sum=0", "vanish@block:100,stuck@block:5,stuck@sum=0"},
        {"line-fail@rts,line-fail@dtr:2,busy", "line-fail@rts,line-fail@dtr:2,busy"},
        {"silent@boot:2,reply@release=0xAA", "silent@boot:2,reply@release=170"},
        {"instant , silent@block:3", "instant,silent@block:3"},
        {"unseated=2,silent@block:3", "unseated=2,silent@block:3"},
    };
    for (const auto& r : rows) {
        sim::Faults f;
        std::string error;
        ASSERT_TRUE(sim::parseFaults(r.text, f, error)) << r.text << ": " << error;
        EXPECT_EQ(f.text(), r.normal);
        sim::Faults again;
        ASSERT_TRUE(sim::parseFaults(f.text(), again, error));
        EXPECT_EQ(again.text(), f.text());
    }
    sim::Faults f;
    std::string error;
    // A row could survive the round trip and still sit in the wrong fields, so one is taken apart:
    // delay is the kind, identity the step, 2 the occurrence and 800 the value.
    ASSERT_TRUE(sim::parseFaults("delay@identity:2=800", f, error));
    ASSERT_EQ(f.rows.size(), 1u);
    EXPECT_EQ(f.rows[0].kind, sim::FaultKind::Delay);
    EXPECT_EQ(f.rows[0].step, sim::Step::Identity);
    EXPECT_EQ(f.rows[0].index, 2u);
    EXPECT_EQ(f.rows[0].value, 800u);
}

TEST(FaultText, ErrorsAreValuesWithAReason) {
    const struct {
        const char* text;
        const char* reason;
    } rows[] = {
        {"silent", "expected KIND@STEP"},
        {"silent@nowhere", "unknown step 'nowhere'"},
        {"explode@sync", "unknown fault 'explode'"},
        {"reply@accept", "needs a value"},
        {"silent@boot=3", "takes no value"},
        {"delay@identity:5=10", "identity has occurrences 1 to 4"},
        {"silent@block:0", "number from 1"},
        {"vanish@ready", "ready has none"},
        {"line-fail@cts", "rts or dtr"},
        {"program-delay", "needs milliseconds"},
        {"unseated", "boot sequences that get no answer"},
        {"unseated=0", "boot sequences that get no answer"},
        {"stray@sync=x", "bad value 'x'"},
        {"reply@sync=0x100", "bad value"},
        {"busy,", "empty fault row"},
    };
    for (const auto& r : rows) {
        sim::Faults f;
        std::string error;
        // The rows start out as busy, so the last check of the loop can tell a failed parse that
        // leaves its output alone from one that clears it first.
        ASSERT_TRUE(sim::parseFaults("busy", f, error));
        EXPECT_FALSE(sim::parseFaults(r.text, f, error)) << r.text;
        EXPECT_NE(error.find(r.reason), std::string::npos) << r.text << " -> " << error;
        EXPECT_EQ(f.text(), "busy") << "a failed parse changed the rows";
    }
}

// The bytes the host read in one exchange.
Bytes bytesOf(const simtest::Exchange* e) {
    Bytes b;
    // A step without an exchange comes in as null and gives an empty list, which matches no row of
    // the table below, so a step that was never reached fails the comparison there.
    if (e)
        for (const auto& r : e->read) b.push_back(r.byte);
    return b;
}

// The two step names mark the edge of the silence: the last step still answered and the first that
// reads nothing. For silent@boot that first step is sync, because the boot commands before it get
// no reply even without a fault.
TEST(RadioFaults, SilenceFromAStepOn) {
    const struct {
        const char* faults;
        const char* lastAnswered;  // null: nothing at all
        const char* firstSilent;
    } rows[] = {
        {"silent@boot", nullptr, "sync"},
        {"silent@identity:2", "identity:1", "identity:2"},
        {"silent@ready", "accept", "ready"},
        {"silent@block:2", "block:1", "block:2"},
        {"silent@sum", "block:5", "sum"},
    };
    for (const auto& r : rows) {
        Bench b(withFaults(r.faults));
        const Outcome out = b.host.run(smallImage());
        EXPECT_FALSE(out.completed) << r.faults;
        if (r.lastAnswered) {
            ASSERT_NE(out.find(r.lastAnswered), nullptr) << r.faults;
            EXPECT_TRUE(out.find(r.lastAnswered)->answered) << r.faults;
        }
        const auto* silent = out.find(r.firstSilent);
        ASSERT_NE(silent, nullptr) << r.faults;
        EXPECT_TRUE(silent->read.empty()) << r.faults;
        EXPECT_TRUE(b.radio.violations().empty()) << r.faults;  // a silent radio is not the host's fault
    }
}

// Stray bytes are 0xE5, as many as the value says, and come before the real reply: stray@sync=3
// reads E5 E5 E5 00. The host reads past them and completes. A wrong byte in place of the expected
// one stops the write, except in an identity reply, where the host takes whatever value comes.
TEST(RadioFaults, WrongRepliesAndStrayBytes) {
    const struct {
        const char* faults;
        const char* step;
        Bytes read;  // what the host read in that step
        bool completes;
    } rows[] = {
        {"reply@accept=0x05", "accept", {0x05, 0xAA}, false},
        {"reply@identity:3=0xFB", "identity:3", {0xFB}, true},
        {"reply@block:1=0xFC", "block:1", {0xFC}, false},
        {"stray@sync=3", "sync", {0xE5, 0xE5, 0xE5, 0x00}, true},
        {"stray@bitrate:2=1", "bitrate:2", {0xE5, 0xAA}, true},
        {"stray@start=2,reply@start=0x54", "start", {0xE5, 0xE5, 0x54}, false},
    };
    for (const auto& r : rows) {
        Bench b(withFaults(r.faults));
        const Outcome out = b.host.run(smallImage());
        EXPECT_EQ(bytesOf(out.find(r.step)), r.read) << r.faults;
        EXPECT_EQ(out.completed, r.completes) << r.faults;
    }
    // The identity queries do not run in index order, so the byte faked in the third query must
    // turn up in slot 1 and not in slot 2.
    Bench b(withFaults("reply@identity:3=0xFB"));
    EXPECT_EQ(b.host.run(smallImage()).identity[1], 0xFB);  // the third query asks index 1
}

TEST(RadioFaults, DelayedReplies) {
    Bench b(withFaults("delay@identity:2=800,delay@ready=300,program-delay=20"));
    const Outcome out = b.host.run(smallImage());
    EXPECT_TRUE(out.completed);
    // Time from the send to the last byte read. A missing answer fails the check inside and gives
    // 0, so the lambda does not touch an empty list.
    auto latency = [&](const char* step) {
        const auto* e = out.find(step);
        EXPECT_TRUE(e && e->answered) << step;
        return e && !e->read.empty() ? e->read.back().atMs - e->sentMs : 0;
    };
    EXPECT_GE(latency("identity:2"), 800u);
    EXPECT_LT(latency("identity:1"), 10u);
    EXPECT_GE(latency("ready"), 300u);
    // program-delay holds back the block replies, tried here on the first, second and last block.
    // The sum reply must stay below the same 20 ms, which shows that the delay is not added to
    // every reply.
    for (const char* block : {"block:1", "block:2", "block:5"}) EXPECT_GE(latency(block), 20u) << block;
    EXPECT_LT(latency("sum"), 20u);
}

TEST(RadioFaults, InstantTakesAwayTheWireTimeOnlyTheOtherRowsStillApply) {
    Bench plain(withFaults(""));
    const Outcome paced = plain.host.run(smallImage());
    ASSERT_TRUE(paced.completed);
    // Without the fault the first block reply comes later than its send. The equal times checked
    // below therefore come from instant and not from a clock that stands still.
    ASSERT_GT(paced.find("block:1")->read.back().atMs, paced.find("block:1")->sentMs);

    Bench b(withFaults("instant,delay@identity:2=800"));
    EXPECT_FALSE(b.radio.options().baudEmulation);
    const Outcome out = b.host.run(smallImage());
    ASSERT_TRUE(out.completed);
    for (const auto& e : out.exchanges) {
        if (e.step != "identity:2") {
            EXPECT_EQ(e.read.back().atMs, e.sentMs) << e.step;
        }
    }
    EXPECT_GE(out.find("identity:2")->read.back().atMs - out.find("identity:2")->sentMs, 800u);
    EXPECT_TRUE(b.radio.violations().empty());
}

TEST(RadioFaults, VanishedDeviceFailsEveryCall) {
    Bench b(withFaults("vanish@block:2"));
    const Outcome out = b.host.run(smallImage());
    EXPECT_FALSE(out.completed);
    const auto* e = out.find("block:2");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->writeError, platform::SerialError::Gone);
    EXPECT_EQ(e->written, 0u);
    // With written at 0, an asked count above 0 shows that the host did try to send the block and
    // the device took none of it.
    EXPECT_GT(e->asked, 0u);
    EXPECT_TRUE(e->read.empty());
    EXPECT_TRUE(out.find("block:1")->answered);

    // Seen directly: reads give nothing, counts and settings fail.
    Bench d(withFaults("vanish@boot"));
    auto& dev = *d.dev;
    ASSERT_TRUE(dev.open("sim"));
    platform::PortConfig c;
    c.rts = c.dtr = platform::LineControl::Off;
    // The pairs are RTS and DTR. These calls must still succeed, because the device vanishes with
    // the first boot command and not when it is opened.
    for (auto [rts, dtr] : std::vector<std::pair<bool, bool>>{{false, false}, {true, false}, {true, true}, {false, true}, {true, true}}) {
        c.rts = rts ? platform::LineControl::On : platform::LineControl::Off;
        c.dtr = dtr ? platform::LineControl::On : platform::LineControl::Off;
        ASSERT_TRUE(dev.apply(c));
    }
    // A 13-byte write could not leave 99 here, so the 0 checked below proves that the failing call
    // sets the count itself.
    std::size_t n = 99;
    EXPECT_EQ(dev.write(sim::wire::kBootCommand1.data(), 13, n).error, platform::SerialError::Gone);
    EXPECT_EQ(n, 0u);
    std::uint8_t buf[4];
    EXPECT_EQ(dev.read(buf, 4, n).error, platform::SerialError::Gone);
    EXPECT_EQ(n, 0u);
    platform::QueueCounts q;
    EXPECT_EQ(dev.queueCounts(q).error, platform::SerialError::Gone);
    EXPECT_EQ(dev.apply(c).error, platform::SerialError::Gone);
    dev.close();
    EXPECT_FALSE(dev.isOpen());
}

// Opens `dev` and takes the radio into its boot loader.
void bootLines(platform::SerialDevice& dev, platform::PortConfig& c) {
    // A failing ASSERT in here ends this helper, not the test that called it. The config goes back
    // to the caller as last applied, so a test can alter one field and apply it again.
    ASSERT_TRUE(dev.open("sim"));
    ASSERT_TRUE(dev.setBufferSizes(32000, 1024));
    c.rts = c.dtr = platform::LineControl::Off;
    // A write may wait 10 ms for each byte plus 3000 ms, so the 2000-byte write into a stuck queue
    // below gives up after 23000 ms.
    c.writeTimeoutPerByteMs = 10;
    c.writeTimeoutConstantMs = 3000;
    ASSERT_TRUE(dev.apply(c));
    for (auto [rts, dtr] : std::vector<std::pair<bool, bool>>{{true, false}, {true, true}, {false, true}, {true, true}}) {
        c.rts = rts ? platform::LineControl::On : platform::LineControl::Off;
        c.dtr = dtr ? platform::LineControl::On : platform::LineControl::Off;
        ASSERT_TRUE(dev.apply(c));
    }
}

TEST(RadioFaults, StuckQueueNeverDrains) {
    {
        Bench b(withFaults("stuck@block:2"));
        const Outcome out = b.host.run(smallImage());
        EXPECT_FALSE(out.completed);
        const auto* e = out.find("block:2");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->writeError, platform::SerialError::None);  // the driver took the frame
        EXPECT_EQ(e->written, e->asked);
        EXPECT_EQ(e->txAfter, e->asked);  // and never sent a byte of it
        EXPECT_TRUE(e->read.empty());
        // Block 2 of the small image belongs at 0x1080 to 0x10FF. That range still reads 0xFF
        // because no byte of the frame left the queue.
        EXPECT_TRUE(std::all_of(b.radio.flash().begin() + 0x1080, b.radio.flash().begin() + 0x1100,
                                [](std::uint8_t v) { return v == 0xFF; }));
    }
    {
        // More than the queue holds: the write waits out its timeout and
        // comes back short.
        Bench b(withFaults("stuck@boot"));
        platform::PortConfig c;
        bootLines(*b.dev, c);
        const Bytes big(2000, 0x11);
        std::size_t n = 0;
        const std::uint32_t before = platform::tickCount();
        const auto s = b.dev->write(big.data(), big.size(), n);
        EXPECT_EQ(s.error, platform::SerialError::Timeout);
        EXPECT_EQ(n, 1024u);
        EXPECT_EQ(platform::tickCount() - before, 10u * 2000 + 3000);
        // A second at 9600 baud would carry about 960 bytes, so a count that still stands at 1024
        // afterwards shows that nothing drains.
        b.clock.advance(1000);
        platform::QueueCounts q;
        ASSERT_TRUE(b.dev->queueCounts(q));
        EXPECT_EQ(q.tx, 1024u);
    }
    {
        // The value is the room that the stuck queue has. With 0 not even the 13 bytes of a boot
        // command go in, while without a value the queue took 1024 bytes above.
        Bench b(withFaults("stuck@boot=0"));
        platform::PortConfig c;
        bootLines(*b.dev, c);
        std::size_t n = 99;
        EXPECT_EQ(b.dev->write(sim::wire::kBootCommand1.data(), 13, n).error, platform::SerialError::Timeout);
        EXPECT_EQ(n, 0u);
    }
}

TEST(RadioFaults, FullQueueWithoutFaultWaitsForRoom) {
    // Not a fault: a write larger than the free room waits while the queue
    // drains, as a blocking driver write would.
    Bench b;
    platform::PortConfig c;
    bootLines(*b.dev, c);
    // 1100 bytes are 76 more than the queue of 1024 holds. The write returns as soon as the last
    // byte is in the queue, not when it is sent, so it waits for 76 bytes to leave and no longer.
    const Bytes big(1100, 0x11);
    std::size_t n = 0;
    const std::uint32_t before = platform::tickCount();
    EXPECT_TRUE(b.dev->write(big.data(), big.size(), n));
    EXPECT_EQ(n, 1100u);
    const std::uint32_t waited = platform::tickCount() - before;
    EXPECT_GE(waited, 79u);  // 76 bytes at 1.04 ms
    EXPECT_LE(waited, 81u);
}

TEST(RadioFaults, LineSettingFails) {
    {
        Bench b(withFaults("line-fail@rts"));
        auto& dev = *b.dev;
        ASSERT_TRUE(dev.open("sim"));
        platform::PortConfig c;
        c.rts = c.dtr = platform::LineControl::Off;
        EXPECT_TRUE(dev.apply(c));  // no line changes
        c.rts = platform::LineControl::On;
        const auto s = dev.apply(c);
        EXPECT_EQ(s.error, platform::SerialError::Io);
        EXPECT_NE(s.detail.find("RTS"), std::string::npos);
        // A new baud rate goes through while the fault is set, because the fault looks at changes
        // of RTS alone.
        c.baudRate = 38400;
        c.rts = platform::LineControl::Off;
        EXPECT_TRUE(dev.apply(c));  // RTS did not change, so this is no change of it
    }
    {
        // The second change of DTR is the release's DTR off.
        Bench b(withFaults("line-fail@dtr:2"));
        platform::PortConfig c;
        // Entering the loader turns DTR on once, in the second step, and leaves it on. That is the
        // first change, so the fault has not struck yet when this returns.
        bootLines(*b.dev, c);
        c.dtr = platform::LineControl::Off;
        EXPECT_EQ(b.dev->apply(c).error, platform::SerialError::Io);
        c.dtr = platform::LineControl::On;
        EXPECT_TRUE(b.dev->apply(c));
    }
}

TEST(RadioFaults, BusyOpen) {
    Bench b(withFaults("busy"));
    const auto s = b.dev->open("sim");
    EXPECT_EQ(s.error, platform::SerialError::Busy);
    EXPECT_FALSE(b.dev->isOpen());

    // One cable: a second device cannot open while the first is open.
    Bench two;
    // This is a second device on the same radio, and no fault is set. The refusal depends on the
    // first device being open, so the same call succeeds once that one is closed.
    auto other = two.radio.connect();
    ASSERT_TRUE(two.dev->open("sim"));
    EXPECT_EQ(other->open("sim").error, platform::SerialError::Busy);
    two.dev->close();
    EXPECT_TRUE(other->open("sim"));
}

}  // namespace
