#include "link/serialLink.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "fakeDevice.h"
#include "platform/tick.h"
#include "platform/timer.h"

namespace {

using platform::LineControl;
using platform::SerialError;

struct SerialLinkFixture : ::testing::Test {
    platform::ManualClock clock{5000};
    platform::ScopedClock use{clock};
    platform::RunLoop loop;
    FakePort port;
    comm::SerialLink comm{&loop};

    SerialLinkFixture() { comm.setPortOpener(fakeOpener(port)); }

    static std::vector<std::uint8_t> pattern(std::size_t n) {
        std::vector<std::uint8_t> v(n);
        for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + 3);
        return v;
    }
};

// --- settings text -------------------------------------------------------

struct SettingsCase {
    const char* text;
    std::uint32_t baud;
    bool parityFlag;
    std::uint8_t byteSize;
    std::uint8_t stopBits;
};

// A case is named by its text, so the names stay the same from build to
// build and say what failed: "9600_N_8_1p5" for "9600,N,8,1.5".
std::string caseName(const char* text) {
    std::string name;
    for (const char* c = text; *c; ++c) {
        if ((*c >= '0' && *c <= '9') || (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z'))
            name += *c;
        else if (*c == ',')
            name += '_';
        else if (*c == '.')
            name += 'p';
        else if (*c == ' ')
            name += "sp";
        else if (*c == '+')
            name += "plus";
        else
            name += 'x';
    }
    return name.empty() ? std::string("empty") : name;
}
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class SettingsText : public SerialLinkFixture, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsText, ParsesIntoThePortImage) {
    const SettingsCase& c = GetParam();
    ASSERT_TRUE(comm.open(3, c.text)) << c.text;
    EXPECT_EQ(comm.baudRate(), c.baud);
    EXPECT_EQ((comm.flagImage() & comm::SerialLink::kParity) != 0, c.parityFlag);
    EXPECT_EQ(comm.byteSize(), c.byteSize);
    EXPECT_EQ(comm.stopBits(), c.stopBits);

    // What reached the device says the same.
    ASSERT_EQ(port.applied.size(), 1u);
    const platform::PortConfig& a = port.applied[0];
    EXPECT_EQ(a.baudRate, c.baud);
    EXPECT_EQ(a.parityCheck, c.parityFlag);
    EXPECT_EQ(a.parity, platform::Parity::None);  // the letter never picks a scheme
    EXPECT_EQ(a.dataBits, c.byteSize);
    EXPECT_EQ(static_cast<int>(a.stopBits), c.stopBits);
}

INSTANTIATE_TEST_SUITE_P(Table, SettingsText,
                         ::testing::Values(SettingsCase{"9600,N,8,1", 9600, false, 8, 0},
                                           SettingsCase{"9600,N,9,1", 9600, false, 8, 0},
                                           SettingsCase{"9600,N,3,1", 9600, false, 4, 0},
                                           SettingsCase{"9600,N,x,1", 9600, false, 4, 0},
                                           SettingsCase{"9600,N,8,1.5", 9600, false, 8, 1},
                                           SettingsCase{"9600,N,8,2", 9600, false, 8, 2},
                                           SettingsCase{"9600,N,8,2.0", 9600, false, 8, 0},
                                           SettingsCase{"9600,N,8, 2", 9600, false, 8, 0},
                                           SettingsCase{"9600,N,8,", 9600, false, 8, 0},
                                           SettingsCase{" 38400x,n, 7 ,2", 38400, false, 7, 2},
                                           SettingsCase{"4800,M,8,1", 4800, true, 8, 0},
                                           SettingsCase{"4800,odd,8,1", 4800, true, 8, 0},
                                           SettingsCase{"4800,E,8,1", 4800, false, 8, 0},
                                           SettingsCase{"+1200", 1200, false, 4, 0}),
                         [](const auto& info) { return caseName(info.param.text); });

TEST(SettingsFields, ACommaInsideADoubleByteCharacterDoesNotSeparate) {
    auto sjisLead = [](std::uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); };
    auto noLead = [](std::uint8_t) { return false; };
    using V = std::vector<std::string>;
    EXPECT_EQ(splitSettingsFields("9600,N,8,1", sjisLead), (V{"9600", "N", "8", "1"}));
    EXPECT_EQ(splitSettingsFields("9600,\x81,,8,1", sjisLead), (V{"9600", "\x81,", "8", "1"}));
    EXPECT_EQ(splitSettingsFields("9600,\x81,,8,1", noLead), (V{"9600", "\x81", "", "8", "1"}));
    EXPECT_EQ(splitSettingsFields("1,\x81", sjisLead), (V{"1", "\x81"}));  // a lead byte at the very end
    EXPECT_EQ(splitSettingsFields("", sjisLead), (V{""}));
    EXPECT_EQ(splitSettingsFields(",,", noLead), (V{"", "", ""}));
}

TEST_F(SerialLinkFixture, DefaultOpenGivesTheEnginesLineSettingsAndTimeouts) {
    EXPECT_EQ(comm.flagImage(), comm::SerialLink::kBinary | comm::SerialLink::kTxContinueOnXoff | (1u << comm::SerialLink::kRtsControlShift));
    ASSERT_TRUE(comm.open(1, "9600,N,8,1"));
    EXPECT_EQ(port.rxBufferSize, 32000u);
    EXPECT_EQ(port.txBufferSize, 1024u);
    EXPECT_EQ(port.purges, 1);
    EXPECT_EQ(comm.xonLimit(), 16000);
    EXPECT_EQ(comm.xoffLimit(), 24000);
    ASSERT_EQ(port.applied.size(), 1u);
    const platform::PortConfig& a = port.applied[0];
    EXPECT_EQ(a.writeTimeoutPerByteMs, 10u);
    EXPECT_EQ(a.writeTimeoutConstantMs, 3000u);
    EXPECT_EQ(a.rts, LineControl::On);
    EXPECT_EQ(a.dtr, LineControl::Off);
    EXPECT_FALSE(a.ctsFlow || a.dsrFlow || a.xonXoffIn || a.xonXoffOut);
    EXPECT_EQ(a.xonChar, 0x11);
    EXPECT_EQ(a.xoffChar, 0x13);
    // The rest of the control block, for drivers that keep it.
    EXPECT_TRUE(a.txContinueOnXoff);
    EXPECT_FALSE(a.dsrSensitivity || a.replaceParityErrors || a.discardNulls || a.abortOnError);
    EXPECT_EQ(a.errorChar, 0x3F);
    EXPECT_EQ(a.eofChar, 0xFD);
    EXPECT_EQ(a.eventChar, 0xFE);
    EXPECT_EQ(a.xonLimit, 16000);
    EXPECT_EQ(a.xoffLimit, 24000);

    ASSERT_TRUE(comm.setBaud(38400));
    EXPECT_EQ(port.applied.back().baudRate, 38400u);
    EXPECT_EQ(port.applied.back().writeTimeoutPerByteMs, 2u);
    EXPECT_EQ(port.applied.back().writeTimeoutConstantMs, 3000u);
}

// --- line controls ---------------------------------------------------------

TEST_F(SerialLinkFixture, LinesSetWhileClosedAreStoredAndAppliedAtOpen) {
    EXPECT_FALSE(comm.setDtr(1));
    EXPECT_FALSE(comm.setRts(0));
    EXPECT_FALSE(comm.setBaud(19200));
    EXPECT_TRUE(port.applied.empty());
    EXPECT_EQ(comm.lastError().error, SerialError::None);  // storing is no failure

    ASSERT_TRUE(comm.open(1, "9600,N,8,1"));
    ASSERT_EQ(port.applied.size(), 1u);
    EXPECT_EQ(port.applied[0].rts, LineControl::Off);
    EXPECT_EQ(port.applied[0].dtr, LineControl::On);
    EXPECT_EQ(port.applied[0].baudRate, 9600u);  // the settings text wins over a stored rate
}

TEST_F(SerialLinkFixture, EverySetterReappliesTheWholeStateWithOnlyTheLowTwoBits) {
    ASSERT_TRUE(comm.open(1, "9600,N,8,1"));
    ASSERT_TRUE(comm.setBaud(38400));
    const struct {
        std::uint8_t control;
        LineControl line;
    } cases[] = {{0, LineControl::Off}, {1, LineControl::On}, {2, LineControl::Handshake},
                 {3, LineControl::Toggle}, {5, LineControl::On}, {0xFC, LineControl::Off}};
    for (const auto& c : cases) {
        ASSERT_TRUE(comm.setRts(c.control));
        EXPECT_EQ(port.applied.back().rts, c.line) << int(c.control);
        EXPECT_EQ((comm.flagImage() >> comm::SerialLink::kRtsControlShift) & 3u, c.control & 3u);
        ASSERT_TRUE(comm.setDtr(c.control));
        EXPECT_EQ(port.applied.back().dtr, c.line) << int(c.control);
        EXPECT_EQ(port.applied.back().baudRate, 38400u);  // the rest of the state rides along
        EXPECT_EQ((comm.flagImage() & ~comm::SerialLink::kFlagMask), 0);
    }
    // The two line fields never spill into their neighbours.
    comm.setRts(3);
    comm.setDtr(3);
    EXPECT_EQ(comm.flagImage(), comm::SerialLink::kBinary | comm::SerialLink::kTxContinueOnXoff | (3u << comm::SerialLink::kRtsControlShift) |
                                    (3u << comm::SerialLink::kDtrControlShift));
}

TEST_F(SerialLinkFixture, ARefusedApplyIsReportedWithTheDevicesReason) {
    ASSERT_TRUE(comm.open(1, "9600,N,8,1"));
    port.applyResult = {SerialError::Unsupported, 22, "baud 123 not taken"};
    EXPECT_FALSE(comm.setBaud(123));
    EXPECT_EQ(comm.lastError().error, SerialError::Unsupported);
    EXPECT_EQ(comm.lastError().detail, "baud 123 not taken");
    EXPECT_TRUE(comm.isOpen());  // only open closes on a failed apply
}

TEST_F(SerialLinkFixture, BaudRateZeroIsAFailedApplyNotADivision) {
    ASSERT_TRUE(comm.open(1, "9600,N,8,1"));
    const std::size_t before = port.applied.size();
    EXPECT_FALSE(comm.setBaud(0));
    EXPECT_EQ(port.applied.size(), before);
    EXPECT_EQ(comm.lastError().error, SerialError::Unsupported);
    EXPECT_EQ(comm.config().writeTimeoutPerByteMs, 0u);
}

// --- open and close --------------------------------------------------------

TEST_F(SerialLinkFixture, ASecondOpenFailsAndChangesNothing) {
    ASSERT_TRUE(comm.open(1, "9600,N,8,1"));
    EXPECT_FALSE(comm.open(2, "38400,O,7,2"));
    EXPECT_TRUE(comm.isOpen());
    EXPECT_EQ(comm.portNumber(), 1);
    EXPECT_EQ(comm.baudRate(), 9600u);
    EXPECT_EQ(comm.byteSize(), 8);
    EXPECT_EQ(comm.stopBits(), 0);
    EXPECT_EQ(comm.flagImage() & comm::SerialLink::kParity, 0);
    EXPECT_EQ(port.opens, 1);
    EXPECT_EQ(port.applied.size(), 1u);
}

TEST_F(SerialLinkFixture, EveryFailedOpenLeavesThePortClosedWithTheReason) {
    const platform::SerialStatus failure{SerialError::Busy, 16, "held elsewhere"};
    struct Case {
        const char* name;
        platform::SerialStatus FakePort::*result;
    };
    const Case cases[] = {{"open", &FakePort::openResult},
                          {"buffers", &FakePort::bufferResult},
                          {"purge", &FakePort::purgeResult},
                          {"apply", &FakePort::applyResult}};
    for (const Case& c : cases) {
        FakePort p;
        p.*(c.result) = failure;
        comm::SerialLink link(&loop);
        link.setPortOpener(fakeOpener(p));
        EXPECT_FALSE(link.open(4, "19200,N,7,2")) << c.name;
        EXPECT_FALSE(link.isOpen()) << c.name;
        EXPECT_FALSE(p.open) << c.name;
        EXPECT_EQ(link.lastError().error, SerialError::Busy) << c.name;
        EXPECT_EQ(link.lastError().detail, "held elsewhere") << c.name;
        // Parsed members and the port number stay, failed open or not.
        EXPECT_EQ(link.portNumber(), 4) << c.name;
        EXPECT_EQ(link.baudRate(), 19200u) << c.name;
        EXPECT_EQ(link.byteSize(), 7) << c.name;
    }
}

TEST_F(SerialLinkFixture, OpenFailsWithoutADeviceAndWithBaudZero) {
    comm.setPortOpener([](std::int32_t) { return PortTarget{nullptr, "relative/path"}; });
    EXPECT_FALSE(comm.open(7, "9600,N,8,1"));
    EXPECT_EQ(comm.lastError().error, SerialError::NotFound);
    EXPECT_NE(comm.lastError().detail.find("COM7"), std::string::npos);
    EXPECT_NE(comm.lastError().detail.find("relative/path"), std::string::npos);

    comm.setPortOpener(fakeOpener(port));
    EXPECT_FALSE(comm.open(1, "0,N,8,1"));
    EXPECT_FALSE(comm.isOpen());
    EXPECT_FALSE(port.open);
    EXPECT_EQ(comm.lastError().error, SerialError::Unsupported);
    EXPECT_TRUE(port.applied.empty());
}

TEST_F(SerialLinkFixture, DestructionClosesTheDevice) {
    {
        comm::SerialLink link(&loop);
        link.setPortOpener(fakeOpener(port, "/dev/x"));
        ASSERT_TRUE(link.open(1, "9600,N,8,1"));
        EXPECT_EQ(port.openedPath, "/dev/x");
        EXPECT_EQ(link.devicePath(), "/dev/x");
    }
    EXPECT_FALSE(port.open);
    EXPECT_EQ(port.closes, 1);
}

// --- transmit pump ---------------------------------------------------------

TEST_F(SerialLinkFixture, ALongWriteGoesInTransmitBufferChunksOnceTheDriverIsEmpty) {
    ASSERT_TRUE(comm.open(1, "9600,N,8,1"));
    const auto bytes = pattern(1500);
    comm.write(bytes.data(), 1500);

    ASSERT_EQ(port.writeSizes, std::vector<std::size_t>{1024});
    EXPECT_EQ(comm.queuedBytes(), 476);
    // The pump looks again once the chunk has had its wire time:
    // 1024 bytes x 10 bits at 9600 baud, rounded up.
    EXPECT_EQ(comm.pumpTimer().interval(), 1067u);
    port.driverTx = 1000;  // the driver is still sending the first chunk
    EXPECT_EQ(comm.txPending(), 1476u);

    loop.runFor(1067);  // it looks, finds the driver busy and waits for those bytes
    EXPECT_EQ(port.writeSizes.size(), 1u);
    EXPECT_TRUE(comm.pumpTimer().enabled());
    EXPECT_EQ(comm.pumpTimer().interval(), 1042u);

    port.driverTx = 0;
    loop.runFor(1041);
    EXPECT_EQ(port.writeSizes.size(), 1u);
    loop.runFor(1);
    EXPECT_EQ(port.writeSizes, (std::vector<std::size_t>{1024, 476}));
    EXPECT_EQ(port.sent, bytes);
    EXPECT_EQ(comm.queuedBytes(), 0);
    EXPECT_EQ(comm.txPending(), 0u);
    EXPECT_FALSE(comm.pumpTimer().enabled());
    EXPECT_EQ(loop.activeTimers(), 0u);
    EXPECT_FALSE(comm.writeFailed());
}

// The re-check waits for what the driver still holds to leave at the
// current rate, never less than 1 ms.
struct RecheckCase {
    std::uint32_t baud;
    std::uint32_t driverTx;
    std::uint32_t recheckMs;
};

void PrintTo(const RecheckCase& c, std::ostream* os) {
    *os << c.driverTx << " bytes in the driver at " << c.baud << " baud";
}

class PumpRecheck : public SerialLinkFixture, public ::testing::WithParamInterface<RecheckCase> {};

TEST_P(PumpRecheck, WaitsForTheQueuedBytesWireTime) {
    const RecheckCase& c = GetParam();
    ASSERT_TRUE(comm.open(1, "9600,N,8,1"));
    ASSERT_TRUE(comm.setBaud(c.baud));
    port.driverTx = c.driverTx;
    const std::uint8_t b[] = {1, 2, 3};
    comm.write(b, 3);
    EXPECT_TRUE(port.writeSizes.empty());
    EXPECT_EQ(comm.pumpTimer().interval(), c.recheckMs);

    port.driverTx = 0;
    loop.runFor(c.recheckMs - 1);
    EXPECT_TRUE(port.writeSizes.empty());
    loop.runFor(1);
    EXPECT_EQ(port.sent, (std::vector<std::uint8_t>{1, 2, 3}));
}

INSTANTIATE_TEST_SUITE_P(Rates, PumpRecheck,
                         ::testing::Values(RecheckCase{38400, 1, 1},      // 0.26 ms: at least 1 ms
                                           RecheckCase{38400, 3, 1},      // 0.78 ms
                                           RecheckCase{38400, 4, 2},      // 1.04 ms, rounded up
                                           RecheckCase{38400, 240, 63},   // a relay frame: 62.5 ms
                                           RecheckCase{9600, 5, 6},       // 5.2 ms
                                           RecheckCase{115200, 1024, 89}  // 88.9 ms
                                           ),
                         [](const auto& info) {
                             return std::to_string(info.param.driverTx) + "_bytes_at_" + std::to_string(info.param.baud);
                         });

TEST_F(SerialLinkFixture, AWriteIntoABusyDriverWaitsForIt) {
    ASSERT_TRUE(comm.open(1, "9600,N,8,1"));
    port.driverTx = 5;
    const std::uint8_t b[] = {1, 2, 3};
    comm.write(b, 3);
    EXPECT_TRUE(port.writeSizes.empty());
    EXPECT_EQ(comm.txPending(), 8u);
    loop.runFor(50);
    EXPECT_TRUE(port.writeSizes.empty());
    port.driverTx = 0;
    loop.runFor(10);
    EXPECT_EQ(port.sent, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_FALSE(comm.pumpTimer().enabled());
}

TEST_F(SerialLinkFixture, ClosedPortDropsWritesAndAnEmptyWriteStillReachesTheDevice) {
    const std::uint8_t b[] = {9, 9};
    comm.write(b, 2);
    EXPECT_EQ(comm.txPending(), 0u);
    EXPECT_EQ(comm.queuedBytes(), 0);
    EXPECT_FALSE(comm.pumpTimer().enabled());

    ASSERT_TRUE(comm.open(1, "9600,N,8,1"));
    EXPECT_TRUE(port.writeSizes.empty());
    comm.write(nullptr, 0);
    EXPECT_EQ(port.writeSizes, std::vector<std::size_t>{0});
    EXPECT_FALSE(comm.pumpTimer().enabled());
    EXPECT_FALSE(comm.writeFailed());
}

TEST_F(SerialLinkFixture, AShortWriteSetsWriteFailedKeepsTheQueueAndCloseClearsBoth) {
    ASSERT_TRUE(comm.open(1, "9600,N,8,1"));
    port.writeLimit = 100;
    const auto bytes = pattern(500);
    comm.write(bytes.data(), 500);
    EXPECT_TRUE(comm.writeFailed());
    EXPECT_EQ(comm.lastError().error, SerialError::Timeout);
    EXPECT_EQ(comm.queuedBytes(), 500);  // what went out is not taken off
    EXPECT_FALSE(comm.pumpTimer().enabled());

    // Later writes still queue and pump; the flag stays.
    port.writeLimit = SIZE_MAX;
    comm.write(bytes.data(), 10);
    EXPECT_TRUE(comm.writeFailed());
    EXPECT_EQ(port.writeSizes, (std::vector<std::size_t>{500, 510}));
    EXPECT_EQ(comm.queuedBytes(), 0);

    port.writeLimit = 0;
    comm.write(bytes.data(), 10);
    EXPECT_EQ(comm.queuedBytes(), 10);
    comm.close();
    EXPECT_FALSE(comm.writeFailed());
    EXPECT_EQ(comm.queuedBytes(), 0);
    EXPECT_EQ(comm.txPending(), 0u);
}

TEST_F(SerialLinkFixture, AFailedQueueQueryStillTriesTheWriteSoADeadDeviceShows) {
    ASSERT_TRUE(comm.open(1, "9600,N,8,1"));
    port.countsResult = {SerialError::Gone, 5, "unplugged"};
    port.writeLimit = 0;
    const std::uint8_t b[] = {1};
    comm.write(b, 1);
    EXPECT_TRUE(comm.writeFailed());
    EXPECT_FALSE(comm.pumpTimer().enabled());
    EXPECT_EQ(comm.rxCount(), 0u);
    EXPECT_EQ(comm.txPending(), 1u);  // the queue alone
}

// Whichever call finds the device gone raises the flag the engine checks
// after every step; any other failure of those calls does not.
TEST_F(SerialLinkFixture, AGoneDeviceFoundByAnyCallSetsWriteFailed) {
    const platform::SerialStatus gone{SerialError::Gone, 5, "unplugged"};
    const platform::SerialStatus io{SerialError::Io, 71, "protocol error"};
    struct Case {
        const char* what;
        void (*arrange)(FakePort&, const platform::SerialStatus&);
        void (*call)(comm::SerialLink&);
    };
    const Case cases[] = {
        {"read", [](FakePort& p, const platform::SerialStatus& s) { p.readResult = s; },
         [](comm::SerialLink& c) {
             std::uint8_t b;
             c.read(&b, 1);
         }},
        {"received count", [](FakePort& p, const platform::SerialStatus& s) { p.countsResult = s; },
         [](comm::SerialLink& c) { c.rxCount(); }},
        {"pending count", [](FakePort& p, const platform::SerialStatus& s) { p.countsResult = s; },
         [](comm::SerialLink& c) { c.txPending(); }},
        {"line change", [](FakePort& p, const platform::SerialStatus& s) { p.applyResult = s; },
         [](comm::SerialLink& c) { c.setRts(1); }},
    };
    for (const Case& c : cases) {
        for (const platform::SerialStatus* status : {&gone, &io}) {
            SCOPED_TRACE(std::string(c.what) + ": " + status->detail);
            FakePort p;
            comm::SerialLink link{&loop};
            link.setPortOpener(fakeOpener(p));
            ASSERT_TRUE(link.open(1, "9600,N,8,1"));
            c.arrange(p, *status);
            c.call(link);
            EXPECT_EQ(link.writeFailed(), status->error == SerialError::Gone);
            EXPECT_EQ(link.lastError().error, status->error);
            EXPECT_FALSE(link.pumpTimer().enabled());
            link.close();
            EXPECT_FALSE(link.writeFailed());
        }
    }
    // A device that cannot be found at open is no failed write.
    port.openResult = gone;
    EXPECT_FALSE(comm.open(1, "9600,N,8,1"));
    EXPECT_FALSE(comm.writeFailed());
}

// --- receive ---------------------------------------------------------------

TEST_F(SerialLinkFixture, ReadTakesOnlyWhatHasArrived) {
    std::uint8_t buf[16] = {};
    EXPECT_EQ(comm.read(buf, 16), 0u);  // closed
    ASSERT_TRUE(comm.open(1, "9600,N,8,1"));
    EXPECT_EQ(comm.read(buf, 16), 0u);
    port.incoming = {0x10, 0x20, 0x30};
    EXPECT_EQ(comm.rxCount(), 3u);
    EXPECT_EQ(comm.read(buf, 2), 2u);
    EXPECT_EQ(comm.read(buf + 2, 16), 1u);
    EXPECT_EQ(buf[0], 0x10);
    EXPECT_EQ(buf[2], 0x30);

    port.incoming = {1, 2};
    port.readResult = {SerialError::Gone, 5, "unplugged"};
    EXPECT_EQ(comm.read(buf, 16), 0u);
    EXPECT_EQ(comm.lastError().error, SerialError::Gone);
}

}  // namespace
