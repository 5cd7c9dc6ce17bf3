// The --report line: one JSON object a unit, read back line by line by a
// production line's own tools.
#include <gtest/gtest.h>

#include <vector>

#include "../link/fakeDevice.h"
#include "shell/meteredDevice.h"
#include "cli/report.h"
#include "platform/tick.h"
#include "seq/failure.h"
#include "text/textStore.h"
#include "text/ovlLines.h"

namespace {

// A [Ports] entry may name any path, quotes and backslashes included; the
// line must stay one valid JSON object.
TEST(ReportLine, QuotesAndBackslashesInADevicePathAreEscaped) {
    cli::UnitReport r;
    r.unit = 1;
    r.result = "written";
    r.device = "/dev/serial/by-id/usb-\"odd\"\\name";
    const std::string line = cli::reportLine(r);
    EXPECT_NE(line.find(R"("device":"/dev/serial/by-id/usb-\"odd\"\\name")"), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);
}

// A unit written although its device went away in the release: written,
// with the note in its line and its trace's END line, and no cause.
TEST(ReportLine, AUnitWrittenDespiteALateLossCarriesItsNote) {
    text::TextStore text;
    text.attach(OvlLines, OvlLineCount);
    cli::UnitReport r;
    r.unit = 2;
    r.result = "written";
    r.note = cli::kGoneInReleaseNote;
    const std::string end = cli::fillCause(r, seq::Failure{}, text, 0, nullptr, 0);
    EXPECT_EQ(end, std::string("END unit 2 written: ") + cli::kGoneInReleaseNote);
    const std::string line = cli::reportLine(r);
    EXPECT_NE(line.find(R"("cause":null,)"), std::string::npos) << line;
    EXPECT_NE(line.find(std::string(R"(,"note":")") + cli::kGoneInReleaseNote + "\","), std::string::npos) << line;
    // Without a note the line is as it was.
    r.note.clear();
    EXPECT_EQ(cli::reportLine(r).find("note"), std::string::npos);
}

// The acknowledgement latency is written in milliseconds with one decimal,
// a JSON number, so a sub-millisecond difference between two links shows.
TEST(ReportLine, AckLatencyIsMillisecondsWithOneDecimal) {
    const struct {
        std::optional<std::uint32_t> tenths;
        const char* written;
    } cases[] = {{0, "0.0"}, {3, "0.3"}, {10, "1.0"}, {164, "16.4"}, {std::nullopt, "null"}};
    for (const auto& c : cases) {
        cli::UnitReport r;
        r.ackLatencyTenths = c.tenths;
        const std::string line = cli::reportLine(r);
        EXPECT_NE(line.find(std::string("\"ack_latency_ms\":") + c.written + ","), std::string::npos) << line;
    }
}

// A clock with microseconds of its own, as the system's has.
class MicrosecondClock final : public platform::Clock {
public:
    std::uint32_t now() override { return us / 1000; }
    std::uint32_t nowMicros() override { return us; }
    void pause(std::uint32_t ms) override { us += ms * 1000; }
    bool isVirtual() const override { return true; }
    std::uint32_t us = 0;
};

// The meter counts from the block's last byte on the wire (its bytes' time
// at the rate applied, to the microsecond) to the acknowledgement, to the
// nearest tenth; one that came before the wire time could have ended is 0.
TEST(DeviceMeter, TimesEachAcknowledgementInTenthsFromTheBlocksEndOnTheWire) {
    MicrosecondClock clock;
    clock.us = 0xFFFFFFFFu - 20000;  // across the wrap of the microsecond count
    platform::ScopedClock installed(clock);
    FakePort port;
    shell::DeviceMeter meter;
    shell::MeteredDevice device(std::make_unique<FakeDevice>(port), meter);
    ASSERT_TRUE(device.open("/dev/fake0").ok());
    platform::PortConfig config;
    config.baudRate = 38400;
    ASSERT_TRUE(device.apply(config).ok());
    const std::uint8_t block[133] = {};  // 34 636 us on the wire at 38400 baud
    const struct {
        std::uint32_t afterWriteUs;
        std::uint32_t tenths;
    } cases[] = {{34636 + 300, 3}, {34636 + 349, 3}, {34636 + 351, 4}, {34636 + 16000, 160}, {20000, 0}};
    for (const auto& c : cases) {
        std::size_t written = 0;
        ASSERT_TRUE(device.write(block, sizeof block, written).ok());
        clock.us += c.afterWriteUs;
        port.incoming.push_back(0xFB);
        std::uint8_t ack = 0;
        std::size_t got = 0;
        ASSERT_TRUE(device.read(&ack, 1, got).ok());
    }
    std::vector<std::uint32_t> expected;
    for (const auto& c : cases) expected.push_back(c.tenths);
    EXPECT_EQ(meter.ackDelaysTenths, expected);
    // A byte that is not an acknowledgement, or one with no write before
    // it, is not timed.
    port.incoming = {0xFB, 0x06};
    std::uint8_t two[2];
    std::size_t got = 0;
    ASSERT_TRUE(device.read(two, 2, got).ok());
    EXPECT_EQ(meter.ackDelaysTenths.size(), expected.size());
}

}  // namespace
