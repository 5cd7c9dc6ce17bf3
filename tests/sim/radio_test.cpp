#include <gtest/gtest.h>

#include "platform/heartbeat.h"
#include "platform/tick.h"
#include "sim/radio.h"
#include "scriptHost.h"

namespace {

using simtest::Bytes;
using simtest::Outcome;
using simtest::Script;
using simtest::ScriptHost;
using simtest::Bench;
using simtest::smallImage;

std::string violationsText(const sim::Radio& r) {
    std::string s;
    for (const auto& v : r.violations()) s += "[" + v.phase + "] " + v.what + "\n";
    return s;
}

TEST(RadioExchange, ScriptedWriteCompletesWithTheImageInFlash) {
    Bench b;
    const Bytes image = smallImage();
    const Outcome out = b.host.run(image);
    EXPECT_TRUE(out.completed);
    EXPECT_EQ(out.identity, (std::array<std::uint8_t, 4>{'6', '1', '4', '3'}));
    EXPECT_EQ(b.radio.flash(), image);
    EXPECT_TRUE(b.radio.violations().empty()) << violationsText(b.radio);
    const auto units = b.radio.units();
    ASSERT_EQ(units.size(), 1u);
    EXPECT_TRUE(units[0].completed);
    EXPECT_TRUE(units[0].ended);
    EXPECT_EQ(units[0].blocks, 5u);
    EXPECT_EQ(units[0].identityAsked, 0x0F);
    // The sum covers the whole flash and not just the five blocks that were sent, so the skipped
    // blank blocks count with their 0xFF bytes.
    EXPECT_EQ(units[0].flashSum, sim::wire::sum16(image.data(), image.size()));
    EXPECT_EQ(units[0].hostSum, units[0].flashSum);
}

TEST(RadioExchange, WritesInARowAreUnitsWithFreshFlash) {
    Bench b;
    Bytes first = smallImage();
    Bytes second(sim::wire::kFlashBytes, 0xFF);
    // This is the only byte that is not 0xFF, so the second write sends a single block. The first
    // image could survive in every other block if the flash were not fresh.
    second[0x8000] = 0x42;
    EXPECT_TRUE(b.host.run(first).completed);
    EXPECT_TRUE(b.host.run(second).completed);
    EXPECT_EQ(b.radio.flash(), second);  // nothing of the first image left
    const auto units = b.radio.units();
    ASSERT_EQ(units.size(), 2u);
    EXPECT_TRUE(units[0].completed && units[1].completed);
    EXPECT_EQ(units[1].blocks, 1u);
    EXPECT_EQ(b.radio.endedUnits(), 2u);
}

// The host's line sequence into the loader, both lines left on.
void enterBootMode(platform::SerialDevice& dev, platform::PortConfig& c) {
    // The radio accepts one line change per step, and a change of DTR only while RTS holds it in
    // reset. So RTS goes on, DTR goes on, RTS goes off to release the reset into the loader, and
    // RTS comes back on. Both lines must then stay on through the write.
    c.rts = c.dtr = platform::LineControl::Off;
    dev.apply(c);
    for (auto [rts, dtr] : std::vector<std::pair<bool, bool>>{{true, false}, {true, true}, {false, true}, {true, true}}) {
        c.rts = rts ? platform::LineControl::On : platform::LineControl::Off;
        c.dtr = dtr ? platform::LineControl::On : platform::LineControl::Off;
        ASSERT_TRUE(dev.apply(c));
    }
}

TEST(RadioExchange, LoaderRepliesTakeTheirWireTime) {
    // One byte at 38400 baud is 260 us: the 12-byte sync frame and its reply
    // take 3.4 ms, so the reply cannot be there after 3 ms but is after 4.
    Bench b;
    auto& dev = *b.dev;
    ASSERT_TRUE(dev.open("sim"));
    platform::PortConfig c;
    enterBootMode(dev, c);
    std::size_t n = 0;
    dev.write(sim::wire::kBootCommand1.data(), 13, n);
    platform::QueueCounts q;
    dev.queueCounts(q);
    EXPECT_EQ(q.tx, 13u);  // nothing has left yet
    // Six bytes take 6.25 ms and the seventh is through at 7.29 ms, so after 7 ms 6 of the 13 have
    // left and 7 are still queued.
    b.clock.advance(7);
    dev.queueCounts(q);
    EXPECT_EQ(q.tx, 7u);  // 1.04 ms a byte at 9600
    // The rest of the boot command must be out before the rate changes, or its last bytes would go
    // at a rate the loader does not expect. Seven bytes need less than 8 ms, so 100 is ample.
    b.clock.advance(100);
    c.baudRate = 38400;
    dev.apply(c);
    dev.write(sim::wire::kBootCommand2.data(), 13, n);
    b.clock.advance(10);
    const auto frames = sim::wire::relayFrames(0, Bytes{0x00}.data(), 1);
    dev.write(frames[0].data(), frames[0].size(), n);
    // The expected reply is 0x00, so the buffer starts with another value to show that a byte was
    // really stored.
    std::uint8_t r = 0xEE;
    std::size_t got = 0;
    b.clock.advance(3);
    dev.read(&r, 1, got);
    EXPECT_EQ(got, 0u);
    b.clock.advance(1);
    dev.read(&r, 1, got);
    ASSERT_EQ(got, 1u);
    EXPECT_EQ(r, 0x00);
    EXPECT_TRUE(b.radio.violations().empty()) << violationsText(b.radio);
}

TEST(RadioExchange, TheLineNamesItsNextArrivalSoAWaitJumpsStraightToTheReply) {
    Bench b;
    auto& dev = *b.dev;
    ASSERT_TRUE(dev.open("sim"));
    platform::PortConfig c;
    enterBootMode(dev, c);
    std::size_t n = 0;
    dev.write(sim::wire::kBootCommand1.data(), 13, n);
    b.clock.advance(107);
    c.baudRate = 38400;
    dev.apply(c);
    dev.write(sim::wire::kBootCommand2.data(), 13, n);
    b.clock.advance(10);
    std::uint8_t r = 0;
    std::size_t got = 0;
    // Takes out whatever is already waiting, so that the wait prepared next describes an idle
    // line.
    while (dev.read(&r, 1, got).ok() && got) {
    }
    // Nothing on the wire: nothing can arrive, and a wait for it alone
    // would never end.
    platform::InputWait w = dev.prepareInputWait();
    EXPECT_FALSE(w.ready);
    EXPECT_FALSE(w.dueTick);
    EXPECT_FALSE(w.pollOnly);

    const auto frames = sim::wire::relayFrames(0, Bytes{0x00}.data(), 1);
    dev.write(frames[0].data(), frames[0].size(), n);
    const std::uint32_t sent = b.clock.now();
    w = dev.prepareInputWait();
    ASSERT_TRUE(w.dueTick);
    EXPECT_EQ(*w.dueTick, sent + 1);  // the first byte reaches the radio after 0.26 ms

    // A heartbeat that waits only on the line lands on the tick the reply
    // is there (3.4 ms: tick 4), without passing it.
    platform::Heartbeat beat;
    int waits = 0;
    // The wait is prepared anew each round, since the next due tick moves on as bytes travel. The
    // limit of 100 ends the loop if the reply never becomes ready, and the checks below then fail.
    for (w = dev.prepareInputWait(); !w.ready && waits < 100; w = dev.prepareInputWait()) {
        platform::Heartbeat::Wait wait;
        wait.inputs = {&w, 1};
        // never would mean that nothing can wake the heartbeat, although a byte is on its way.
        ASSERT_FALSE(beat.wait(wait).never);
        ++waits;
    }
    EXPECT_EQ(b.clock.now(), sent + 4);
    EXPECT_LE(waits, 4);
    ASSERT_TRUE(dev.read(&r, 1, got).ok());
    ASSERT_EQ(got, 1u);
    EXPECT_EQ(r, 0x00);
    EXPECT_FALSE(dev.prepareInputWait().dueTick);
}

// One deviation of the host each; the radio names it and falls silent.
struct Deviation {
    const char* name;
    std::function<void(Script&)> change;
    // The phase must match exactly, while the text after it need only occur somewhere in the
    // radio's message.
    const char* phase;
    const char* what;
    bool hostCompletes = false;  // the deviation comes after the last reply
};

// Requests in the order the script sends them.
constexpr int kBitrate1 = 2, kStart = 1, kBitrate2 = 3, kIdentity1 = 4, kBlock1 = 9, kBlock2 = 10;

// Builds one frame from the old 10-byte header, the given bytes and the closing 0xFD. The bytes go
// in as they are, without escaping, so a row can send a sequence that relayFrames would not
// produce. Further frames of the request are dropped.
void rewriteChunk(std::vector<Bytes>& frames, const Bytes& chunk) {
    Bytes f(frames[0].begin(), frames[0].begin() + 10);
    f.insert(f.end(), chunk.begin(), chunk.end());
    f.push_back(0xFD);
    frames = {f};
}

// Applies f to one request and leaves the others alone. Requests count from 0 with the sync frame,
// so the start word is 1 and the four identity queries are 4 to 7. Both arguments are captured by
// value because the returned function is called long after this one has ended.
std::function<void(int, std::vector<Bytes>&)> at(int request, std::function<void(std::vector<Bytes>&)> f) {
    return [request, f](int r, std::vector<Bytes>& frames) {
        if (r == request) f(frames);
    };
}

// Each row spoils one thing in an otherwise correct script, so the single violation the test
// expects can have no other cause. A new row needs a name that stays unique when its punctuation
// and blanks become underscores.
const Deviation kDeviations[] = {
    {"first boot command byte", [](Script& s) { s.boot1[11] = 0x38; }, "boot:1", "boot command byte 11 is 0x38"},
    {"second boot command as stored", [](Script& s) { s.boot2[11] = 0x30; }, "boot:2", "byte 11 is 0x30, expected 0x31"},
    {"first frame with mode 2", [](Script& s) { s.firstMode = 2; }, "sync", "mode byte 2, expected 0"},
    {"data frame with mode 0",
     [](Script& s) { s.frames = at(kBitrate2, [](auto& f) { f[0][9] = 0; }); }, "bitrate:2", "mode byte 0, expected 2"},
    {"last frame with mode 2", [](Script& s) { s.lastMode = 2; }, "release", "mode byte 2, expected 1", true},
    {"wrong start word", [](Script& s) { s.startWord = {'Z', 'A', 'R', 'M'}; }, "start", "start word"},
    {"identity asked out of order",
     [](Script& s) { s.frames = at(kIdentity1, [](auto& f) { f[0][10] = 0x41; }); }, "identity:1", "expected 0x44"},
    {"frame header byte",
     [](Script& s) { s.frames = at(kBitrate1, [](auto& f) { f[0][6] = 0x86; }); }, "bitrate:1", "frame header byte 6"},
    {"chunk of 221 bytes",
     [](Script& s) {
         // The request is taken apart and cut again one byte past the limit of 220. Each frame
         // loses its 10 header bytes and its closing 0xFD, and the joined rest is split at 221.
         // This needs a block whose escaped bytes come to at least 221, or the first cut would run
         // past the end.
         s.frames = at(kBlock2, [](auto& f) {
             Bytes chunk;
             for (auto& fr : f) chunk.insert(chunk.end(), fr.begin() + 10, fr.end() - 1);
             auto cut = [&](std::size_t from, std::size_t to) {
                 Bytes fr(f[0].begin(), f[0].begin() + 10);
                 fr.insert(fr.end(), chunk.begin() + static_cast<long>(from), chunk.begin() + static_cast<long>(to));
                 fr.push_back(0xFD);
                 return fr;
             };
             f = {cut(0, 221), cut(221, chunk.size())};
         });
     },
     "block:2", "longer than 220"},
    {"raw byte that needs escaping",
     [](Script& s) { s.frames = at(kStart, [](auto& f) { rewriteChunk(f, {'Z', 'A', 0xFB, 'N'}); }); }, "start",
     "raw 0xFB"},
    {"escape pair out of range",
     [](Script& s) { s.frames = at(kBitrate1, [](auto& f) { rewriteChunk(f, {0xFF, 0x1F}); }); }, "bitrate:1",
     "escape pair FF 1F"},
    {"block packet with a bad inner escape",
     [](Script& s) {
         s.frames = at(kBlock1, [](auto& f) {
             Bytes packet{0xFE, 0xFE, 0x00, 0x00, 0x10, 0x00};
             packet.resize(6 + 128, 0x01);
             // The 128 data bytes follow a 6-byte header, so index 20 is data byte 14. The 0xFA is
             // left raw in the packet itself, and relayFrames then wraps the packet correctly. The
             // outer frame passes, and only the check of the inner packet can object.
             packet[20] = 0xFA;
             packet.push_back(0xFD);
             f = sim::wire::relayFrames(2, packet.data(), packet.size());
         });
     },
     "block:1", "block packet: raw 0xFA"},
    {"two requests in one send",
     [](Script& s) { s.frames = at(kBitrate1, [](auto& f) { rewriteChunk(f, {0x00, 0x55}); }); }, "bitrate:1",
     "after the end of the request"},
    {"send cut short",
     [](Script& s) { s.frames = at(kStart, [](auto& f) { rewriteChunk(f, {'Z', 'A', 'R'}); }); }, "start",
     "before its request was complete"},
    {"reset step skipped",
     [](Script& s) { s.bootLines = {{false, true}, {false, true}, {false, true}, {true, true}}; }, "lines",
     "DTR changed without reset held"},
    {"boot mode step skipped",
     [](Script& s) { s.bootLines = {{true, false}, {false, false}, {false, true}, {true, true}}; }, "lines",
     "DTR changed without reset held"},
    {"reset release skipped",
     [](Script& s) { s.bootLines = {{true, false}, {true, true}, {true, true}}; }, "lines", "not in its boot loader"},
    {"lines not both on for the write",
     [](Script& s) { s.bootLines = {{true, false}, {true, true}, {false, true}}; }, "boot:1",
     "both stay on through the write"},
    {"two lines in one step",
     [](Script& s) { s.bootLines = {{true, true}, {false, true}, {true, true}}; }, "lines", "in one step"},
    {"first boot command at the wrong rate", [](Script& s) { s.firstBaud = 19200; }, "boot:1", "sent at 19200 baud"},
    {"rate not raised", [](Script& s) { s.secondBaud = 9600; }, "boot:2",
     "sent at 9600 baud while the loader listens at 38400"},
    {"seven data bits", [](Script& s) { s.dataBits = 7; }, "lines", "8 data bits"},
    {"blank block sent", [](Script& s) { s.blockOrder = std::vector<std::uint32_t>{0x1000, 0x1100}; }, "block:2",
     "blank"},
    {"block repeated", [](Script& s) { s.blockOrder = std::vector<std::uint32_t>{0x1000, 0x1000}; }, "block:2",
     "repeated"},
    {"blocks out of order", [](Script& s) { s.blockOrder = std::vector<std::uint32_t>{0x1080, 0x1000}; }, "block:2",
     "out of order"},
    {"misaligned block", [](Script& s) { s.blockOrder = std::vector<std::uint32_t>{0x1001}; }, "block:1",
     "128-byte boundary"},
    {"block left out",
     [](Script& s) { s.blockOrder = std::vector<std::uint32_t>{0x1000, 0x1080, 0x2000, 0x3FF80}; }, "sum",
     "does not match the flash"},
    {"wrong sum", [](Script& s) { s.sum = 0x1234; }, "sum", "sum 0x1234 does not match"},
    {"bytes after completion", [](Script& s) { s.afterCompletion = {0x00}; }, "done", "after the write was complete",
     true},
    {"release with RTS first", [](Script& s) { s.releaseLines = {{false, true}, {false, false}}; }, "lines",
     "RTS off while the loader runs", true},
};

// Without this, a failing row would be printed as the raw bytes of the struct.
void PrintTo(const Deviation& d, std::ostream* os) { *os << d.name; }

class DeviationTest : public testing::TestWithParam<Deviation> {};

TEST_P(DeviationTest, IsCaughtAndSilencesTheRadio) {
    const Deviation& d = GetParam();
    Bench b;
    Script s;
    d.change(s);
    const Outcome out = b.host.run(smallImage(), s);
    // Exactly one, even if the host sends more afterwards: a radio that has fallen silent adds no
    // follow-up violations. The check is fatal because the next line reads element 0.
    ASSERT_EQ(b.radio.violations().size(), 1u) << violationsText(b.radio);
    const auto& v = b.radio.violations()[0];
    EXPECT_EQ(v.phase, d.phase) << v.what;
    EXPECT_NE(v.what.find(d.what), std::string::npos) << v.what;
    EXPECT_EQ(out.completed, d.hostCompletes);
    // This holds also for the rows where the host completes. It got every reply, but a deviation
    // during the release or after the last reply still spoils the unit.
    for (const auto& u : b.radio.units()) EXPECT_FALSE(u.completed);
    if (!d.hostCompletes && !out.exchanges.empty()) {
        // Silent from the violation on: the exchange it happened in got nothing.
        EXPECT_FALSE(out.exchanges.back().answered);
        EXPECT_TRUE(out.exchanges.back().read.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Host, DeviationTest, testing::ValuesIn(kDeviations), [](const auto& info) {
    // Test names may hold only letters, digits and underscores, so "chunk of 221 bytes" becomes
    // chunk_of_221_bytes. The cast matters because isalnum is undefined for a negative char.
    std::string n = info.param.name;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

TEST(RadioExchange, ANewUnitAfterAViolationStartsClean) {
    Bench b;
    Script bad;
    // The wrong sum is found at the very end, with all blocks already in flash. The second run
    // therefore has to shed both the silence and the data of the first.
    bad.sum = 0x0001;
    EXPECT_FALSE(b.host.run(smallImage(), bad).completed);
    EXPECT_TRUE(b.host.run(smallImage()).completed);
    const auto units = b.radio.units();
    ASSERT_EQ(units.size(), 2u);
    EXPECT_FALSE(units[0].completed);
    EXPECT_EQ(units[0].violations, 1u);
    EXPECT_TRUE(units[1].completed);
    EXPECT_EQ(units[1].violations, 0u);
}

}  // namespace

namespace {

TEST(RadioExchange, FullImageInVirtualTime) {
    // Every one of the 2048 blocks non-blank, with the bytes of 0xFA and
    // above that random data has.
    Bytes image(sim::wire::kFlashBytes);
    // A fixed seed gives the same image on every run. The multiplication wraps at 32 bits, and
    // bits 16 to 23 are taken because the lowest bits of such a generator repeat after a few
    // steps.
    std::uint32_t x = 12345;
    for (auto& b : image) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    Bench b;
    const Outcome out = b.host.run(image);
    EXPECT_TRUE(out.completed);
    EXPECT_EQ(b.radio.flash(), image);
    EXPECT_TRUE(b.radio.violations().empty()) << violationsText(b.radio);
    const auto u = b.radio.units().at(0);
    // The flash is 0x40000 bytes, and divided by 128 that makes 2048 blocks.
    EXPECT_EQ(u.blocks, 2048u);
    // Replies: sync, start, 2 bit-rate, 4 identity, accept, ready, 2048 acks, sum.
    EXPECT_EQ(u.bytesFromRadio, 10u + 2048 + 1);
    // Wire time is bytes x 10 / baud: the 13 bytes of the first boot command
    // at 9600, everything else at 38400.
    const double expectTo = 13 * 10.0 / 9600 * 1000 + static_cast<double>(u.bytesToRadio - 13) * 10.0 / 38400 * 1000;
    EXPECT_NEAR(u.wireMsToRadio, expectTo, 0.01 * expectTo);
    // 2059 reply bytes at 38400 baud come to about 536.2 ms.
    EXPECT_NEAR(u.wireMsFromRadio, static_cast<double>(u.bytesFromRadio) * 10.0 / 38400 * 1000, 1.0);
}

}  // namespace

namespace {

TEST(RadioOptions, VariantsOfTheRadio) {
    {
        // No modem lines: the loader listens from the open, and the unit
        // ends when the host closes.
        sim::RadioOptions o;
        o.checkLines = false;
        Bench b(o);
        Script s;
        // The script must not touch the lines either, for entry or for release. That leaves
        // closing the port as the one sign that the unit is over.
        s.bootLines.clear();
        s.releaseLines.clear();
        EXPECT_TRUE(b.host.run(smallImage(), s).completed);
        EXPECT_TRUE(b.radio.violations().empty()) << violationsText(b.radio);
        EXPECT_TRUE(b.radio.units().at(0).completed);
        EXPECT_EQ(b.radio.endedUnits(), 1u);
    }
    {
        // Without baud emulation the replies are there as soon as the
        // request is written; rate mismatches still count.
        sim::RadioOptions o;
        o.baudEmulation = false;
        Bench b(o);
        const Outcome out = b.host.run(smallImage());
        EXPECT_TRUE(out.completed);
        for (const auto& e : out.exchanges) EXPECT_EQ(e.read.back().atMs, e.sentMs) << e.step;
        Script slow;
        slow.secondBaud = 19200;
        EXPECT_FALSE(b.host.run(smallImage(), slow).completed);
        // One violation over both runs: the first write added none, and the slow one is caught
        // although no byte takes any time.
        EXPECT_EQ(b.radio.violations().size(), 1u);
    }
    {
        // One radio written again and again: a write that fails before the
        // accept leaves the old image; the accept erases it.
        sim::RadioOptions o;
        o.freshFlashPerUnit = false;
        o.identity = {1, 2, 3, 4};
        Bench b(o);
        Bytes first(sim::wire::kFlashBytes, 0xFF), second(sim::wire::kFlashBytes, 0xFF);
        // The two images differ in which block holds data: first uses the block at 0, second the
        // one at 0x100. Neither write sends the other's block, because it is blank in its own
        // image.
        first[0] = 0x01;
        second[0x100] = 0x02;
        EXPECT_TRUE(b.host.run(first).completed);
        Script failsEarly;
        failsEarly.startWord = {'Z', 'A', 'R', 'M'};
        EXPECT_FALSE(b.host.run(second, failsEarly).completed);
        // The wrong start word stops the write well before the accept, so nothing has been erased
        // yet.
        EXPECT_EQ(b.radio.flash(), first);
        const Outcome out = b.host.run(second);
        EXPECT_TRUE(out.completed);
        EXPECT_EQ(out.identity, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
        // The 0x01 at address 0 is gone although this write never sent that block, so it was the
        // erase that removed it and not an overwrite.
        EXPECT_EQ(b.radio.flash(), second);
    }
}

TEST(RadioExchange, RepliesAtTheWrongRateReachTheHostGarbled) {
    sim::RadioOptions o;
    // The delay opens a gap in which the host can change its rate after the request has arrived
    // and before the reply leaves.
    o.replyDelayUs = 2000;
    Bench b(o);
    platform::PortConfig c;
    auto& dev = *b.dev;
    ASSERT_TRUE(dev.open("sim"));
    c.rts = c.dtr = platform::LineControl::Off;
    dev.apply(c);
    for (auto [rts, dtr] : std::vector<std::pair<bool, bool>>{{true, false}, {true, true}, {false, true}, {true, true}}) {
        c.rts = rts ? platform::LineControl::On : platform::LineControl::Off;
        c.dtr = dtr ? platform::LineControl::On : platform::LineControl::Off;
        dev.apply(c);
    }
    std::size_t n = 0;
    dev.write(sim::wire::kBootCommand1.data(), 13, n);
    b.clock.advance(100);
    c.baudRate = 38400;
    dev.apply(c);
    dev.write(sim::wire::kBootCommand2.data(), 13, n);
    const auto sync = sim::wire::relayFrames(0, Bytes{0x00}.data(), 1)[0];
    dev.write(sync.data(), sync.size(), n);
    // The second boot command and the sync frame are 25 bytes, or 6.5 ms at 38400 baud. With the 2
    // ms delay the reply starts at about 8.5 ms, so the change to 9600 at 7 ms comes in between.
    // After 5 more ms the reply has been received.
    b.clock.advance(7);  // the sync frame has arrived, its reply is 2 ms away
    c.baudRate = 9600;
    dev.apply(c);
    b.clock.advance(5);
    std::uint8_t r = 0;
    ASSERT_TRUE(dev.read(&r, 1, n));
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(r, sim::garble(0x00));
    // The host sent nothing at the wrong rate. It only listened at one, which spoils what it reads
    // but breaks no rule of the radio.
    EXPECT_TRUE(b.radio.violations().empty());
}

}  // namespace

namespace {

TEST(RadioReport, NamesUnitsFiguresAndViolations) {
    Bench b;
    EXPECT_TRUE(b.host.run(smallImage()).completed);
    Script bad;
    bad.startWord = {'Z', 'A', 'R', 'M'};
    EXPECT_FALSE(b.host.run(smallImage(), bad).completed);

    const std::string text = sim::reportText(b.radio);
    // The identity is printed as hex bytes: 36 31 34 33 are the characters 6143 that the scripted
    // write reads.
    EXPECT_NE(text.find("unit 1: completed\n  blocks 5, identity 36 31 34 33"), std::string::npos) << text;
    EXPECT_NE(text.find("unit 2: not completed"), std::string::npos) << text;
    EXPECT_NE(text.find("unit 2, start: start word 5A 41 52 4D, expected \"ZARN\""), std::string::npos) << text;

    const std::string json = sim::reportJson(b.radio);
    EXPECT_NE(json.find("{\"unit\": 1, \"completed\": true, \"ended\": true, \"blocks\": 5,"), std::string::npos)
        << json;
    // The message contains quotation marks, so the report has to put a backslash before each one
    // to stay valid JSON.
    EXPECT_NE(json.find("\"phase\": \"start\", \"what\": \"start word 5A 41 52 4D, expected \\\"ZARN\\\"\"}"),
              std::string::npos)
        << json;
}

}  // namespace
