#include "link/traceDevice.h"

#include <gtest/gtest.h>

#include <sstream>

#include "fakeDevice.h"
#include "link/serialLink.h"
#include "platform/osError.h"
#include "platform/tick.h"
#include "platform/timer.h"

namespace {

TEST(Trace, AShortExchangeReadsAsALog) {
    platform::ManualClock clock(70000);
    platform::ScopedClock use(clock);
    platform::RunLoop loop;
    FakePort port;
    std::ostringstream log;
    comm::SerialLink comm(&loop);
    comm.setPortOpener(tracedOpener(fakeOpener(port, "/dev/ttyUSB0"), log));

    clock.advance(5);
    ASSERT_TRUE(comm.open(1, "9600,N,8,1"));
    clock.advance(120);
    comm.setRts(0);
    comm.setBaud(9600);  // nothing changes: no line
    comm.setBaud(38400);
    std::vector<std::uint8_t> frame(18);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(0xF0 + i);
    clock.advance(1000);
    comm.write(frame.data(), static_cast<std::int32_t>(frame.size()));
    std::uint8_t buf[4];
    comm.read(buf, 4);  // nothing yet: not logged
    port.incoming = {0x55};
    clock.advance(12);
    comm.read(buf, 4);
    // The reason in the detail alone, as a fake has no system to ask.
    port.countsResult = {platform::SerialError::Gone, 0, "count unsent bytes of /dev/ttyUSB0: Input/output error"};
    comm.read(buf, 4);
    comm.read(buf, 4);  // the same failure again: counted, not logged
    port.countsResult = {};
    port.writeLimit = 2;
    comm.write(frame.data(), 3);
    clock.advance(3);
    comm.close();

    EXPECT_EQ(log.str(),
              "     0.005 OPEN /dev/ttyUSB0\n"
              "     0.005 PURGE\n"
              "     0.005 SET 9600 8N1, RTS on, DTR off, flow none, write timeout 10 ms/byte + 3000 ms\n"
              "     0.125 SET RTS off\n"
              "     0.125 SET 38400, write timeout 2 ms/byte + 3000 ms\n"
              "     1.125 TX 18  F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF\n"
              "                  00 01\n"
              "     1.137 RX 1  55\n"
              "     1.137 FAIL count queues: device gone: count unsent bytes of /dev/ttyUSB0: Input/output error\n"
              "     1.137 FAIL count queues: device gone: count unsent bytes of /dev/ttyUSB0: Input/output error"
              " (repeated 1 more time since 1.137)\n"
              "     1.137 TX 2  F0 F1\n"
              "     1.137 FAIL write: write timed out: fake write timeout\n"
              "     1.140 CLOSE\n");
}

TEST(Trace, AFailedOpenGivesTheOsReason) {
    FakePort port;
    port.openResult = {platform::SerialError::PermissionDenied, 13, "open /dev/ttyUSB0"};
    std::ostringstream log;
    TraceDevice dev(std::make_unique<FakeDevice>(port), log, platform::tickCount());
    EXPECT_EQ(dev.open("/dev/ttyUSB0").error, platform::SerialError::PermissionDenied);
    const std::string text = log.str();
    EXPECT_NE(text.find("OPEN /dev/ttyUSB0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("FAIL open: permission denied: open /dev/ttyUSB0 (" + platform::osErrorText(13) + ")\n"),
              std::string::npos)
        << text;
    dev.close();  // never opened: no CLOSE line
    EXPECT_EQ(text, log.str());
}

// A dead device polled every tick: each failure is logged once when it
// first comes, and counted after that, however they alternate, until any
// other line; then one line per failure tells how often it came back.
TEST(Trace, RepeatedFailuresAreCountedNotLogged) {
    platform::ManualClock clock(0);
    platform::ScopedClock use(clock);
    FakePort port;
    std::ostringstream log;
    // The reason is in the detail already, in the system's words.
    const std::string eio = platform::osErrorText(5);
    {
        TraceDevice dev(std::make_unique<FakeDevice>(port), log, platform::tickCount());
        ASSERT_TRUE(dev.open("/dev/ttyUSB0").ok());
        port.countsResult = {platform::SerialError::Gone, 5, "count received bytes: " + eio};
        port.readResult = {platform::SerialError::Gone, 5, "read (hung up): " + eio};
        platform::QueueCounts q;
        std::uint8_t b;
        std::size_t got;
        for (int tick = 0; tick < 1000; ++tick) {
            dev.queueCounts(q);
            dev.read(&b, 1, got);
            if (tick < 3) dev.queueCounts(q);
            clock.advance(1);
        }
        dev.close();
        // Repeats after the last line are written when the device goes.
        dev.queueCounts(q);
        dev.queueCounts(q);
        dev.queueCounts(q);
        clock.advance(5);
    }
    const std::string counts = "FAIL count queues: device gone: count received bytes: " + eio;
    const std::string read = "FAIL read: device gone: read (hung up): " + eio;
    EXPECT_EQ(log.str(), "     0.000 OPEN /dev/ttyUSB0\n"
                         "     0.000 " + counts + "\n"
                         "     0.000 " + read + "\n"
                         "     0.999 " + counts + " (repeated 1002 more times since 0.000)\n"
                         "     0.999 " + read + " (repeated 999 more times since 0.000)\n"
                         "     1.000 CLOSE\n"
                         "     1.000 " + counts + "\n"
                         "     1.000 " + counts + " (repeated 2 more times since 1.000)\n");

    std::ostringstream note;
    clock.advance(2);
    writeTraceNote(note, 0, "END unit 1");
    EXPECT_EQ(note.str(), "     1.007 END unit 1\n");
}

}  // namespace
