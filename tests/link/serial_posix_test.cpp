// The termios device over real pseudo-terminals, with faults put in through
// its system-call table where a pty cannot produce them.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/serial.h>
#endif

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <deque>
#include <filesystem>
#include <thread>
#include <vector>

#include "link/serialLink.h"
#include "platform/heartbeat.h"
#include "platform/portLock.h"
#include "platform/singleInstance.h"
#include "platform/posix/posixIo.h"
#include "platform/posix/termiosSettings.h"
#include "platform/tick.h"
#include "pty.h"

namespace {

using platform::SerialError;
using platform::posix::PosixIo;

// Builds the settings the tests apply, with a write budget that follows the baud rate by integer
// division: 100000 / 9600 gives 10 ms a byte, 100000 / 38400 gives 2, and 3000 ms is added once
// per write. A baud of 0 would divide by zero. Fields not set here keep the defaults of
// PortConfig.
platform::PortConfig linkConfig(std::uint32_t baud = 9600) {
    platform::PortConfig c;
    c.baudRate = baud;
    c.writeTimeoutPerByteMs = 100000 / baud;
    c.writeTimeoutConstantMs = 3000;
    return c;
}

// Gives a test its own pseudo-terminal pair. The test plays the radio on the master side through
// send, receive and closeMaster, while the code under test opens the slave by its path. The ASSERT
// in SetUp keeps the test body from running when no pair could be made.
struct PtyFixture : ::testing::Test {
    Pty pty;
    void SetUp() override { ASSERT_TRUE(pty.ok()); }

    // Ignores the port number and hands out a new device on the slave at each call. The call table
    // is captured by value, so it lives as long as the opener; the fixture is captured by pointer,
    // so a link using this opener must be gone before the fixture is.
    PortOpener opener(PosixIo io = platform::posix::realPosixIo()) {
        return [this, io](std::int32_t) { return PortTarget{platform::posix::makePosixSerialDevice(io), pty.slave}; };
    }
};

// --- through the link, on the real calls ------------------------------------

TEST_F(PtyFixture, BytesCrossUntranslatedInBothDirections) {
    comm::SerialLink comm;
    comm.setPortOpener(opener());
    ASSERT_TRUE(comm.open(1, "9600,N,8,1")) << comm.lastError().detail;
    ASSERT_TRUE(comm.setBaud(38400)) << comm.lastError().detail;

    // CR, LF, ^C, ^S, DEL and 0xFF would all be changed or eaten by a
    // cooked tty.
    const std::vector<std::uint8_t> raw = {0x0D, 0x0A, 0x03, 0x13, 0x11, 0x7F, 0xFF, 0x00, 0x04};
    comm.write(raw.data(), static_cast<std::int32_t>(raw.size()));
    EXPECT_FALSE(comm.writeFailed());
    EXPECT_EQ(pty.receive(raw.size()), raw);

    pty.send(raw);
    ASSERT_TRUE(eventually([&] { return comm.rxCount() == raw.size(); }));
    std::uint8_t buf[16] = {};
    EXPECT_EQ(comm.read(buf, 16), raw.size());
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + raw.size()), raw);
    EXPECT_EQ(pty.receive(1, 20), std::vector<std::uint8_t>{});  // nothing echoed
}

TEST_F(PtyFixture, ReadReturnsWhatWaitsAndNothingAtOnce) {
    comm::SerialLink comm;
    comm.setPortOpener(opener());
    ASSERT_TRUE(comm.open(1, "9600,N,8,1"));
    std::uint8_t buf[16];
    EXPECT_EQ(comm.read(buf, 16), 0u);
    pty.send({1, 2, 3});
    ASSERT_TRUE(eventually([&] { return comm.rxCount() == 3; }));
    EXPECT_EQ(comm.read(buf, 16), 3u);
    EXPECT_EQ(comm.read(buf, 16), 0u);
    EXPECT_EQ(comm.txPending(), 0u);
}

TEST_F(PtyFixture, APulledCableShowsAsWriteFailedAndEmptyReads) {
    comm::SerialLink comm;
    comm.setPortOpener(opener());
    ASSERT_TRUE(comm.open(1, "9600,N,8,1"));
    pty.closeMaster();
    const std::uint8_t frame[] = {0xFE, 0xFE, 0xEE, 0xEF};
    comm.write(frame, 4);
    EXPECT_TRUE(comm.writeFailed());
    EXPECT_EQ(comm.lastError().error, SerialError::Gone) << comm.lastError().detail;
    EXPECT_FALSE(comm.pumpTimer().enabled());
    std::uint8_t buf[4];
    EXPECT_EQ(comm.read(buf, 4), 0u);
    EXPECT_EQ(comm.lastError().error, SerialError::Gone);
    comm.close();
    EXPECT_FALSE(comm.writeFailed());
}

TEST_F(PtyFixture, AHeartbeatWaitingOnTheDeviceWakesOnTheRadiosByte) {
    comm::SerialLink comm;
    comm.setPortOpener(opener());
    EXPECT_TRUE(comm.prepareInputWait().pollOnly);  // closed: nothing to wait on
    ASSERT_TRUE(comm.open(1, "9600,N,8,1"));
    const platform::InputWait idle = comm.prepareInputWait();
    EXPECT_FALSE(idle.ready);
    EXPECT_FALSE(idle.pollOnly);
    ASSERT_NE(idle.handle, platform::kNoHandle);

    platform::Heartbeat beat;
    std::thread radio([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pty.send({0xFB});
    });
    platform::Heartbeat::Wait w;
    w.inputs = {&idle, 1};
    w.timeoutMs = 5000;
    const platform::Heartbeat::Woke woke = beat.wait(w);
    radio.join();
    EXPECT_EQ(woke.inputs, 1u);
    EXPECT_FALSE(woke.timedOut);

    EXPECT_TRUE(comm.prepareInputWait().ready);
    std::uint8_t b = 0;
    ASSERT_EQ(comm.read(&b, 1), 1u);
    EXPECT_EQ(b, 0xFB);
    EXPECT_FALSE(comm.prepareInputWait().ready);
}

TEST_F(PtyFixture, APulledCableIsFoundByTheNextReadWithNothingToWrite) {
    comm::SerialLink comm;
    comm.setPortOpener(opener());
    ASSERT_TRUE(comm.open(1, "9600,N,8,1"));
    std::uint8_t buf[4];
    EXPECT_EQ(comm.read(buf, 1), 0u);
    EXPECT_FALSE(comm.writeFailed());
    pty.closeMaster();
    EXPECT_EQ(comm.read(buf, 1), 0u);
    EXPECT_TRUE(comm.writeFailed());
    EXPECT_EQ(comm.lastError().error, SerialError::Gone) << comm.lastError().detail;
}

// The refusal has to hold inside one process too. A flock belongs to the open file description, so
// a second open of the same path conflicts with the first even here, and the child below, which
// opens the path anew, conflicts in the same way.
TEST_F(PtyFixture, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
    auto first = platform::makeSystemSerialDevice();
    ASSERT_TRUE(first->open(pty.slave).ok());

    auto second = platform::makeSystemSerialDevice();
    const platform::SerialStatus s = second->open(pty.slave);
    EXPECT_EQ(s.error, SerialError::Busy) << s.detail;
    EXPECT_FALSE(second->isOpen());

    // Another process fares no better: the open is refused (TIOCEXCL) or,
    // for root, the lock is.
    const pid_t child = fork();
    // The child leaves by _exit, so that it runs none of the test program's exit handlers and
    // flushes none of its copied buffers. Exit code 0 means refused as expected, 1 an open that
    // failed for another reason, and 2 a lock the child was able to take or that failed
    // differently.
    if (child == 0) {
        const int fd = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) _exit(errno == EBUSY ? 0 : 1);
        _exit(flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK ? 0 : 2);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // Closing must give up both the lock and the exclusive claim; with either one left behind, the
    // second open could still be refused.
    first->close();
    EXPECT_TRUE(second->open(pty.slave).ok());
}

// The tool's own lock comes before the open: a second copy, by any name
// of the device, never opens it, and is told which process holds it.
TEST_F(PtyFixture, AnotherCopyIsStoppedBeforeTheOpenAndToldWhoHoldsThePort) {
    auto first = platform::makeSystemSerialDevice();
    ASSERT_TRUE(first->open(pty.slave).ok());
    const std::filesystem::path link =
        std::filesystem::temp_directory_path() / ("kt-port-link-" + std::to_string(::getpid()));
    std::filesystem::remove(link);
    std::filesystem::create_symlink(pty.slave, link);

    int opens = 0;
    PosixIo counting = platform::posix::realPosixIo();
    auto realOpen = counting.open;
    counting.open = [&, realOpen](const char* path, int flags) { return ++opens, realOpen(path, flags); };
    const std::string holder = "test_link (process " + std::to_string(::getpid()) + "), another copy of this tool";
    auto second = platform::withPortLock(platform::posix::makePosixSerialDevice(counting));
    platform::SerialStatus s = second->open(link.string());
    EXPECT_EQ(s.error, SerialError::Busy);
    EXPECT_EQ(s.detail, "open " + link.string() + ": held by " + holder);
    EXPECT_EQ(opens, 0);

    // Another process: the same words, before its open too.
    const pid_t child = fork();
    if (child == 0) {
        int childOpens = 0;
        PosixIo io = platform::posix::realPosixIo();
        io.open = [&](const char* path, int flags) { return ++childOpens, ::open(path, flags); };
        const platform::SerialStatus r = platform::withPortLock(platform::posix::makePosixSerialDevice(io))->open(pty.slave);
        _exit(r.error == SerialError::Busy && r.detail == "open " + pty.slave + ": held by " + holder && childOpens == 0
                  ? 0
                  : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    first->close();
    s = second->open(link.string());
    EXPECT_TRUE(s.ok()) << s.detail;
    EXPECT_EQ(opens, 1);
    second->close();
    std::filesystem::remove(link);

    // What is no device gets no lock file: none is left behind for it.
    const std::filesystem::path fifo =
        std::filesystem::temp_directory_path() / ("kt-port-fifo-" + std::to_string(::getpid()));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(platform::makeSystemSerialDevice()->open(fifo.string()).error, SerialError::Unsupported);
    const std::string lockFile = "/tmp/kt6143r-" + std::to_string(::geteuid()) + "/" +
                                 platform::SingleInstanceMarker::fileNameFor("port" + fifo.string());
    EXPECT_FALSE(std::filesystem::exists(lockFile)) << lockFile;
    std::filesystem::remove(fifo);
}

TEST_F(PtyFixture, ARootCopyThatLosesTheLockLeavesTheClaimForEveryoneElse) {
    if (geteuid() != 0) GTEST_SKIP() << "only root passes TIOCEXCL";
    auto winner = platform::makeSystemSerialDevice();
    ASSERT_TRUE(winner->open(pty.slave).ok());
    {
        // The loser gets past the exclusive claim because it is root, and then fails on the lock.
        // Its cleanup must not lift exclusive mode, which belongs to the tty and not to a
        // descriptor: lifting it here would open the winner's port to others.
        auto loser = platform::makeSystemSerialDevice();
        EXPECT_EQ(loser->open(pty.slave).error, SerialError::Busy);
    }
    // A program that takes no lock, as an ordinary user, is still kept out.
    ASSERT_EQ(chmod(pty.slave.c_str(), 0666), 0);
    const pid_t child = fork();
    if (child == 0) {
        // The group is changed first, because after setuid the process would no longer have the
        // right to change it. The file mode was opened to everyone above, so a refusal can be
        // blamed on EBUSY and not on missing permission.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        const int fd = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        _exit(fd < 0 && errno == EBUSY ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(PtyFixture, APseudoTerminalsMasterAndTheProgramsOwnTerminalAreRefusedUnchanged) {
    auto dev = platform::makeSystemSerialDevice();
    platform::SerialStatus s = dev->open("/dev/ptmx");
    EXPECT_EQ(s.error, SerialError::Unsupported) << s.detail;
    EXPECT_NE(s.detail.find("pseudo-terminal"), std::string::npos) << s.detail;
    EXPECT_FALSE(dev->isOpen());

    // In a session of its own whose terminal is the pty: that terminal is
    // refused by its own name, as /dev/tty, and through a standard stream,
    // and its settings stay as they were.
    const pid_t child = fork();
    if (child == 0) {
        // A forked child is not a process group leader, so setsid can give it a new session
        // without a terminal. The next open leaves out O_NOCTTY on purpose, which lets the pty
        // become the controlling terminal of that session.
        if (setsid() < 0) _exit(10);
        const int tty = ::open(pty.slave.c_str(), O_RDWR);  // becomes the controlling terminal
        if (tty < 0) _exit(11);
        termios before{};
        tcgetattr(tty, &before);
        int code = 0;
        // The result is gathered in bits: 1 when a path was accepted or refused with other words,
        // 2 when the local flags changed, so 3 means both. Codes 10 and 11 stand for a setup that
        // failed before the check began.
        for (const char* path : {pty.slave.c_str(), "/dev/tty"}) {
            auto d = platform::makeSystemSerialDevice();
            const platform::SerialStatus r = d->open(path);
            if (r.ok() || r.detail.find("terminal this program runs in") == std::string::npos) code |= 1;
        }
        termios after{};
        tcgetattr(tty, &after);
        if (after.c_lflag != before.c_lflag) code |= 2;
        _exit(code);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Walks through the ways an open can miss: a path that does not exist, then a character device
// that is not a terminal. After the failed open the device must count as closed, so apply and
// write answer NotOpen, and n goes from 1 to 0 because the count is set on failure as well.
TEST_F(PtyFixture, OpenNamesWhatIsWrong) {
    auto dev = platform::makeSystemSerialDevice();
    EXPECT_EQ(dev->open("/dev/no-such-serial-device").error, SerialError::NotFound);
    const platform::SerialStatus notTty = dev->open("/dev/null");
    EXPECT_EQ(notTty.error, SerialError::Unsupported);
    EXPECT_FALSE(dev->isOpen());
    EXPECT_EQ(dev->apply(linkConfig()).error, SerialError::NotOpen);
    std::size_t n = 1;
    EXPECT_EQ(dev->write(reinterpret_cast<const std::uint8_t*>("x"), 1, n).error, SerialError::NotOpen);
    EXPECT_EQ(n, 0u);
}

TEST_F(PtyFixture, AMasterThatClosesMidWriteEndsTheWriteShortAsGone) {
    PosixIo io = platform::posix::realPosixIo();
    auto realPoll = io.poll;
    // The device fills the pty first and asks poll() for room when the kernel takes no more.
    // Closing the master at that point puts the loss in the middle of a write, with some bytes
    // already accepted. The real poll is copied into the lambda so that the wrapper does not call
    // itself.
    io.poll = [&, realPoll](pollfd* fds, nfds_t count, int timeoutMs) {
        // The first wait for room is where the cable comes out.
        if (fds[0].events & POLLOUT) pty.closeMaster();
        return realPoll(fds, count, timeoutMs);
    };
    auto dev = platform::posix::makePosixSerialDevice(io);
    ASSERT_TRUE(dev->open(pty.slave).ok());
    ASSERT_TRUE(dev->apply(linkConfig()).ok());

    const std::vector<std::uint8_t> big(1 << 20, 0x55);  // far more than a pty holds
    std::size_t written = 0;
    const std::uint32_t start = platform::tickCount();
    const platform::SerialStatus s = dev->write(big.data(), big.size(), written);
    // The budget for 1048576 bytes at 10 ms each plus 3000 ms is 10488760 ms, nearly three hours.
    // Returning within 2 seconds therefore shows that the hang-up ended the write and not the
    // deadline.
    EXPECT_LT(platform::tickCount() - start, 2000u);  // did not wait for the timeout
    EXPECT_EQ(s.error, SerialError::Gone) << s.detail;
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, big.size());

    std::uint8_t buf[4];
    // The count starts at 9 so that a read which forgets to set it is caught. The read of 0 bytes
    // further down must report the loss too, so a caller can test the line without taking data.
    std::size_t got = 9;
    EXPECT_EQ(dev->read(buf, sizeof buf, got).error, SerialError::Gone);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(dev->read(buf, 0, got).error, SerialError::Gone);
    dev->close();
}

TEST_F(PtyFixture, AWriteNobodyReadsTimesOutShort) {
    auto dev = platform::makeSystemSerialDevice();
    ASSERT_TRUE(dev->open(pty.slave).ok());
    platform::PortConfig c = linkConfig();
    // With nothing allowed per byte the whole megabyte has 30 ms, whatever its length. The pty
    // accepts what it can hold, so the write must report a partial count with the timeout, and
    // ETIMEDOUT shows as the system error.
    c.writeTimeoutPerByteMs = 0;
    c.writeTimeoutConstantMs = 30;
    ASSERT_TRUE(dev->apply(c).ok());
    const std::vector<std::uint8_t> big(1 << 20, 0xAA);
    std::size_t written = 0;
    const platform::SerialStatus s = dev->write(big.data(), big.size(), written);
    EXPECT_EQ(s.error, SerialError::Timeout) << s.detail;
    EXPECT_EQ(s.osError, ETIMEDOUT);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, big.size());
}

// --- faults through the call table -------------------------------------------

// Scripted results for one call: each entry is a return value (>= 0, for
// write a byte limit) or -errno; an empty script passes through.
struct SeamScript {
    std::deque<int> steps;
    // Takes the next step off the front, so a step is used once and in order. When it returns
    // false the argument is left as it was; callers declare it without a value and may read it
    // after true alone.
    bool next(int& step) {
        if (steps.empty()) return false;
        step = steps.front();
        steps.pop_front();
        return true;
    }
};

// Wraps the real calls so that a test can put single faults between them. The wrappers look at the
// fixture's fields when they are called, not when the table is made, which is why a test may
// refill a script or change fakeRdev after the device exists.
struct SeamFixture : PtyFixture {
    SeamScript writes, reads, polls, ioctls;
    // Steps in ioctls are used up by this one request. Other requests go to the real call and
    // leave the script alone, so a test need not know how many of them the device makes.
    unsigned long ioctlRequest = 0;  // which request `ioctls` scripts
    std::vector<serial_struct> serialSets;
    dev_t fakeRdev = 0;  // non-zero: what fstat reports as the device number
    int tcgetattrCalls = 0;
    std::function<void(termios&, int)> alterReadBack;  // (settings, call number)
    // Null means real time. When set, the scripted poll moves this clock instead of sleeping.
    platform::ManualClock* clock = nullptr;

    // Each wrapper holds a copy of the untouched table, so it reaches the system call and not the
    // wrapper that replaced it. The table also points at this fixture, so a device built on it
    // must be destroyed first, as the local devices in the tests are.
    PosixIo io() {
        PosixIo io = platform::posix::realPosixIo();
        auto real = io;
        io.write = [this, real](int fd, const void* buf, std::size_t n) -> ssize_t {
            int step;
            if (!writes.next(step)) return real.write(fd, buf, n);
            // A negative step becomes the usual failure of a system call: -EINTR sets errno to
            // EINTR and the call gives -1. The comma expression does both in one return.
            if (step < 0) return errno = -step, -1;
            // A step of 3 on a 10 byte request sends 3 real bytes through the pty. The rest is
            // left to the device, so the test can check at the other end that nothing was lost or
            // repeated.
            return real.write(fd, buf, std::min<std::size_t>(n, static_cast<std::size_t>(step)));
        };
        io.read = [this, real](int fd, void* buf, std::size_t n) -> ssize_t {
            int step;
            if (!reads.next(step)) return real.read(fd, buf, n);
            if (step < 0) return errno = -step, -1;
            return real.read(fd, buf, std::min<std::size_t>(n, static_cast<std::size_t>(step)));
        };
        io.poll = [this, real](pollfd* fds, nfds_t count, int timeoutMs) -> int {
            // Adds the requested timeout to the manual clock before any result is chosen, as if
            // the wait had run its full length. With a clock set, timeouts must not be negative:
            // -1 would be added as 4294967295 ms.
            if (clock) clock->advance(static_cast<std::uint32_t>(timeoutMs));
            int step;
            if (!polls.next(step)) return real.poll(fds, count, clock ? 0 : timeoutMs);
            if (step < 0) return errno = -step, -1;
            // A scripted step is the event mask itself, such as POLLOUT or POLLHUP, and 0 stands
            // for a wait that ran out. It goes into the first entry, which is the one the tests
            // look at.
            fds[0].revents = static_cast<short>(step);
            return step ? 1 : 0;
        };
        io.ioctl = [this, real](int fd, unsigned long request, void* arg) -> int {
#if defined(__linux__)
            // Recorded before the outcome is known, so a set that is refused later still counts as
            // one the device asked for.
            if (request == TIOCSSERIAL) serialSets.push_back(*static_cast<serial_struct*>(arg));
            if (request == TIOCGSERIAL && ioctlRequest == TIOCGSERIAL) {
                auto* ss = static_cast<serial_struct*>(arg);
                *ss = {};
                // With this flag a Linux serial driver runs at its base rate divided by the custom
                // divisor whenever 38400 is asked for. A port left in this state by another
                // program would accept the setting and run at some other speed.
                ss->flags = ASYNC_SPD_CUST;
                ss->custom_divisor = 24;
                return 0;
            }
#endif
            int step;
            if (request == ioctlRequest && ioctls.next(step)) {
                if (step < 0) return errno = -step, -1;
                return step;
            }
            return real.ioctl(fd, request, arg);
        };
        io.fstat = [this, real](int fd, struct stat* st) {
            const int r = real.fstat(fd, st);
            // If descriptors 0 to 2 took the fake number as well, the port would seem to be the
            // same device as a standard stream, and the check for the program's own terminal could
            // refuse it.
            if (r == 0 && fakeRdev && fd > 2) st->st_rdev = fakeRdev;  // not the standard streams
            return r;
        };
        io.tcgetattr = [this, real](int fd, termios* t) {
            const int r = real.tcgetattr(fd, t);
            ++tcgetattrCalls;
            if (r == 0 && alterReadBack) alterReadBack(*t, tcgetattrCalls);
            return r;
        };
        return io;
    }
};

// The scripted writes accept 3 and then 2 bytes, and with the script used up the real call takes
// the last 5: 3 + 2 + 5 = 10. After each interruption the write has to resume behind the last
// accepted byte. Starting over would send 1, 2, 3 twice, which the comparison at the master would
// show.
TEST_F(SeamFixture, WritesRideOverInterruptsFullBuffersAndShortWrites) {
    writes.steps = {-EINTR, -EAGAIN, 3, -EINTR, 2};
    polls.steps = {-EINTR, POLLOUT};
    auto dev = platform::posix::makePosixSerialDevice(io());
    ASSERT_TRUE(dev->open(pty.slave).ok());
    ASSERT_TRUE(dev->apply(linkConfig()).ok());
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::size_t written = 0;
    EXPECT_TRUE(dev->write(bytes.data(), bytes.size(), written).ok());
    EXPECT_EQ(written, bytes.size());
    EXPECT_EQ(pty.receive(bytes.size()), bytes);
}

// The first write step passes 4 of 10 bytes and the second reports the device as missing, so the
// write ends with written at 4 and the cause kept in osError. On the read side the interruption
// must be retried, and the error after it reported with a count of 0.
TEST_F(SeamFixture, AVanishedDeviceEndsWritesShortAndReadsEmpty) {
    writes.steps = {4, -ENXIO};
    reads.steps = {-EINTR, -ENXIO};
    auto dev = platform::posix::makePosixSerialDevice(io());
    ASSERT_TRUE(dev->open(pty.slave).ok());
    const std::vector<std::uint8_t> bytes(10, 7);
    std::size_t written = 0;
    const platform::SerialStatus w = dev->write(bytes.data(), bytes.size(), written);
    EXPECT_EQ(w.error, SerialError::Gone);
    EXPECT_EQ(w.osError, ENXIO);
    EXPECT_EQ(written, 4u);

    std::uint8_t buf[8];
    std::size_t got = 5;
    EXPECT_EQ(dev->read(buf, sizeof buf, got).error, SerialError::Gone);
    EXPECT_EQ(got, 0u);
    // A hang-up seen by poll() is the same loss.
    polls.steps = {POLLHUP};
    // The read script is used up, so the real read finds nothing, and the scripted poll result
    // decides between an idle line and a lost one.
    EXPECT_EQ(dev->read(buf, sizeof buf, got).error, SerialError::Gone);
    // Nothing arrived and nothing is wrong: zero bytes, no error.
    EXPECT_TRUE(dev->read(buf, sizeof buf, got).ok());
    // The device does not remember the earlier Gone. With both scripts empty the real calls see a
    // live, silent pty; keeping the failure as a state is the work of the link above it.
    EXPECT_EQ(got, 0u);
}

TEST_F(SeamFixture, AHungUpLineIsOfferedForPollingOnlySoItCannotSpinAWait) {
    auto dev = platform::posix::makePosixSerialDevice(io());
    ASSERT_TRUE(dev->open(pty.slave).ok());
    polls.steps = {POLLHUP};
    // A hung-up descriptor reports itself at every poll, so a loop blocking on it would return at
    // once each time. The device therefore withholds the handle and asks to be polled at the
    // caller's own pace.
    platform::InputWait w = dev->prepareInputWait();
    EXPECT_TRUE(w.pollOnly);
    EXPECT_EQ(w.handle, platform::kNoHandle);
    polls.steps = {-EINTR, POLLIN};  // the look rides over a signal
    w = dev->prepareInputWait();
    EXPECT_TRUE(w.ready);
    EXPECT_NE(w.handle, platform::kNoHandle);
    // A look that fails outright is treated like a hang-up: no claim about input, just polling,
    // which leaves it to the next read to report the cause.
    polls.steps = {-EIO};
    EXPECT_TRUE(dev->prepareInputWait().pollOnly);
}

TEST_F(SeamFixture, AFullDriverTimesOutOnTheTickCountNotOnRealTime) {
    // The start lies 256 ticks before the 32-bit counter returns to 0, and the write needs 3500,
    // so the clock passes zero on the way and ends at 3244. A deadline compared as a plain number
    // would go wrong there; an unsigned difference still gives 3500.
    platform::ManualClock manual(0xFFFFFF00u);  // across the wrap of the tick count
    platform::ScopedClock use(manual);
    clock = &manual;
    // A thousand steps are meant to outlast the test. If the scripts ran dry, the real write would
    // accept the bytes and no timeout would come.
    writes.steps.assign(1000, -EAGAIN);
    polls.steps.assign(1000, 0);
    auto dev = platform::posix::makePosixSerialDevice(io());
    ASSERT_TRUE(dev->open(pty.slave).ok());
    ASSERT_TRUE(dev->apply(linkConfig()).ok());  // 10 ms a byte + 3000 ms
    const std::vector<std::uint8_t> bytes(50, 1);
    std::size_t written = 9;
    const platform::SerialStatus s = dev->write(bytes.data(), bytes.size(), written);
    EXPECT_EQ(s.error, SerialError::Timeout);
    EXPECT_EQ(written, 0u);
    // 50 bytes at 10 ms plus 3000 ms make 3500. Because the clock moves by exactly the timeouts
    // passed to poll, equality shows that the last wait was cut to the time left and did not run
    // past the deadline.
    EXPECT_EQ(manual.now() - 0xFFFFFF00u, 3500u);
}

// The same errno has two meanings, and the device number decides: a pty has no modem lines to
// switch, while an adapter that cannot raise RTS would leave the radio without a line it may need.
// The failure text has to name the line.
TEST_F(SeamFixture, ModemLinesMayFailOnlyOnAPseudoTerminal) {
    ioctlRequest = TIOCMBIS;  // RTS on, as the link opens
    ioctls.steps = {-ENOTTY, -ENOTTY};
    // On the pty itself the refused line change counts as done.
    {
        auto dev = platform::posix::makePosixSerialDevice(io());
        ASSERT_TRUE(dev->open(pty.slave).ok());
        EXPECT_TRUE(dev->apply(linkConfig()).ok());
    }
    // Dressed up as a USB adapter (major 188), the same refusal fails.
    fakeRdev = makedev(188, 0);
    auto dev = platform::posix::makePosixSerialDevice(io());
    ASSERT_TRUE(dev->open(pty.slave).ok());
    const platform::SerialStatus s = dev->apply(linkConfig());
    EXPECT_FALSE(s.ok());
    EXPECT_NE(s.detail.find("RTS"), std::string::npos) << s.detail;
}

TEST_F(SeamFixture, ASettingTheDriverDidNotTakeIsAFailure) {
    auto dev = platform::posix::makePosixSerialDevice(io());
    ASSERT_TRUE(dev->open(pty.slave).ok());
    const int before = tcgetattrCalls;
    // Calls are counted from here because open has already read the settings. In apply, the first
    // call fetches the current settings and the second reads them back. The check is needed
    // because tcsetattr reports success when it could carry out any of the changes, not all of
    // them.
    alterReadBack = [before](termios& t, int call) {
        if (call == before + 2) cfsetospeed(&t, B4800);  // the read-back after tcsetattr
    };
    const platform::SerialStatus s = dev->apply(linkConfig());
    EXPECT_EQ(s.error, SerialError::Unsupported);
    EXPECT_NE(s.detail.find("baud rate"), std::string::npos) << s.detail;
}

TEST_F(SeamFixture, TheLockOfAnotherProgramMakesTheOpenBusyAndLeavesItClosed) {
    PosixIo base = io();
    int closes = 0;
    std::vector<unsigned long> claims;
    // The open itself succeeds and the lock is refused, which is the order a root process meets.
    // The descriptor then has to be closed once, and the exclusive request must come after the
    // lock, so a loser neither takes the claim nor lifts it.
    base.flock = [](int, int) { return errno = EWOULDBLOCK, -1; };
    auto realClose = base.close;
    base.close = [&](int fd) { ++closes; return realClose(fd); };
    auto realIoctl = base.ioctl;
    base.ioctl = [&](int fd, unsigned long request, void* arg) {
        if (request == TIOCEXCL || request == TIOCNXCL) claims.push_back(request);
        return realIoctl(fd, request, arg);
    };
    auto dev = platform::posix::makePosixSerialDevice(base);
    const platform::SerialStatus s = dev->open(pty.slave);
    EXPECT_EQ(s.error, SerialError::Busy);
    EXPECT_FALSE(dev->isOpen());
    EXPECT_EQ(closes, 1);
    // The loser neither claimed the tty nor released the winner's claim.
    EXPECT_TRUE(claims.empty());
}

TEST_F(SeamFixture, AFailedFirstSettingGivesTheTerminalItsOwnSettingsBack) {
    // This second descriptor keeps the slave open, so its settings can be read once the device has
    // closed. It is opened beforehand because the device's exclusive claim would refuse an
    // ordinary user later.
    const int watcher = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(watcher, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(watcher, &before), 0);
    // The device turns echo off. Were it off from the start, the comparison after close could not
    // tell restored settings from untouched ones.
    ASSERT_NE(before.c_lflag & ECHO, 0u);

    fakeRdev = makedev(188, 0);  // not a pty, so the refused RTS fails the apply
    ioctlRequest = TIOCMBIS;
    ioctls.steps = {-ENOTTY};
    auto dev = platform::posix::makePosixSerialDevice(io());
    ASSERT_TRUE(dev->open(pty.slave).ok());
    EXPECT_FALSE(dev->apply(linkConfig()).ok());
    dev->close();

    termios after{};
    ASSERT_EQ(tcgetattr(watcher, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));

    // A port whose settings went through keeps them: nothing is put back.
    ioctls.steps.clear();
    fakeRdev = 0;
    // The same object is opened again, now with an apply that succeeds. The device must forget the
    // settings it saved in the failed round, or this close would bring echo back.
    ASSERT_TRUE(dev->open(pty.slave).ok());
    ASSERT_TRUE(dev->apply(linkConfig()).ok());
    dev->close();
    ASSERT_EQ(tcgetattr(watcher, &after), 0);
    EXPECT_EQ(after.c_lflag & ECHO, 0u);
    ::close(watcher);
}

// The console and the virtual terminals, known by their device numbers:
// refused before a setting, a line, a lock or the exclusive claim is
// touched; the classic serial ports beside them are ports.
TEST_F(SeamFixture, TheConsoleAndTheVirtualTerminalsAreRefusedUntouched) {
    const struct {
        unsigned major, minor;
        const char* said;  // empty: a port
    } cases[] = {{5, 1, "is the system console, not a serial port"},
                 {4, 0, "is a virtual terminal, not a serial port"},
                 {4, 1, "is a virtual terminal, not a serial port"},
                 {4, 63, "is a virtual terminal, not a serial port"},
                 {4, 64, ""},  // ttyS0
                 {188, 0, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + ":" + std::to_string(c.minor));
        fakeRdev = makedev(c.major, c.minor);
        int touched = 0;
        PosixIo counting = io();
        auto ioctl = counting.ioctl;
        counting.ioctl = [&, ioctl](int fd, unsigned long request, void* arg) {
            if (request != TIOCGSID && request != TIOCGPTN && request != TIOCGSERIAL) ++touched;
            return ioctl(fd, request, arg);
        };
        auto tcsetattr = counting.tcsetattr;
        counting.tcsetattr = [&, tcsetattr](int fd, int when, const termios* t) { return ++touched, tcsetattr(fd, when, t); };
        auto flock = counting.flock;
        counting.flock = [&, flock](int fd, int op) { return ++touched, flock(fd, op); };
        auto dev = platform::posix::makePosixSerialDevice(counting);
        const platform::SerialStatus s = dev->open(pty.slave);
        if (*c.said) {
            EXPECT_EQ(s.error, SerialError::Unsupported);
            EXPECT_EQ(s.detail, pty.slave + " " + c.said);
            EXPECT_FALSE(dev->isOpen());
            EXPECT_EQ(touched, 0);
        } else {
            EXPECT_TRUE(s.ok()) << s.detail;
            dev->close();
        }
    }
}

TEST_F(SeamFixture, OpenErrnoBecomesTheLayersOwnError) {
    const struct {
        int err;
        SerialError want;
    } cases[] = {{ENOENT, SerialError::NotFound}, {ENXIO, SerialError::NotFound}, {ENODEV, SerialError::NotFound},
                 {EACCES, SerialError::PermissionDenied}, {EPERM, SerialError::PermissionDenied},
                 {EBUSY, SerialError::Busy}, {EIO, SerialError::Gone}, {EMFILE, SerialError::Io}};
    for (const auto& c : cases) {
        PosixIo failing = io();
        // The stub fails before a descriptor exists, so the path is never opened and serves as
        // text for the message. Three errnos share NotFound, and EMFILE stands for one without a
        // meaning of its own, which becomes Io. The original number stays in osError.
        failing.open = [err = c.err](const char*, int) { return errno = err, -1; };
        auto dev = platform::posix::makePosixSerialDevice(failing);
        const platform::SerialStatus s = dev->open("/dev/ttyUSB0");
        EXPECT_EQ(s.error, c.want) << c.err;
        EXPECT_EQ(s.osError, c.err);
        EXPECT_NE(s.detail.find("/dev/ttyUSB0"), std::string::npos);
    }
}

#if defined(__linux__)
TEST_F(SeamFixture, ACustomDivisorIsClearedAndLowLatencyAskedFor) {
    fakeRdev = makedev(188, 0);
    ioctlRequest = TIOCGSERIAL;
    // The real pty refuses TIOCSSERIAL; let the first (divisor) set pass.
    PosixIo base = io();
    auto scripted = base.ioctl;
    int sets = 0;
    base.ioctl = [&, scripted](int fd, unsigned long request, void* arg) {
        if (request == TIOCSSERIAL) {
            scripted(fd, request, arg);  // recorded
            // The first set, which clears the divisor, is allowed; the second, which asks for low
            // latency, is refused. The inner call is made for its record and its result is
            // dropped. The open must live with the second refusal, because latency affects delay
            // and not the data.
            return ++sets == 1 ? 0 : (errno = EPERM, -1);
        }
        return scripted(fd, request, arg);
    };
    auto dev = platform::posix::makePosixSerialDevice(base);
    ASSERT_TRUE(dev->open(pty.slave).ok());  // the refused low latency is no failure
    ASSERT_EQ(serialSets.size(), 2u);
    EXPECT_EQ(serialSets[0].flags & ASYNC_SPD_MASK, 0);
    EXPECT_EQ(serialSets[0].custom_divisor, 0);
    EXPECT_NE(serialSets[1].flags & ASYNC_LOW_LATENCY, 0);
    dev->close();

    // A divisor that cannot be cleared would make 38400 a lie: the open fails.
    serialSets.clear();
    sets = 1;  // every set now refused
    base.ioctl = [&, scripted](int fd, unsigned long request, void* arg) {
        // Here the refusal covers every set, starting with the one that clears the divisor, and
        // that one must stop the open.
        if (request == TIOCSSERIAL) return scripted(fd, request, arg), errno = EPERM, -1;
        return scripted(fd, request, arg);
    };
    auto refused = platform::posix::makePosixSerialDevice(base);
    EXPECT_FALSE(refused->open(pty.slave).ok());
    EXPECT_FALSE(refused->isOpen());
}
#endif

// --- termios values ------------------------------------------------------------

TEST(TermiosSettings, BuildsRawModeAndTheByteFormat) {
    // Starts from the opposite of what is wanted. buildTermios edits the settings it is given, so
    // it has to clear flags and not merely add its own; a zeroed structure would hide a flag it
    // forgot.
    termios t{};
    t.c_iflag = ICRNL | IXON | ISTRIP;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ECHO | ICANON | ISIG | IEXTEN;
    t.c_cflag = HUPCL | CRTSCTS | CS7 | PARENB;
    t.c_cc[VMIN] = 1;
    ASSERT_TRUE(platform::posix::buildTermios(linkConfig(), t).ok());
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON | IXOFF | ISTRIP | INPCK), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_cflag & (HUPCL | CRTSCTS | PARENB | CSTOPB), 0u);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    // VMIN and VTIME of 0 make a read return at once with whatever is queued, even nothing. With
    // VMIN left at 1 a blocking descriptor would wait for the first byte.
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B9600));
}

TEST(TermiosSettings, EachSettingLandsInItsBitsOrIsRefused) {
    using platform::LineControl;
    using platform::Parity;
    using platform::StopBits;
    // A row changes one field of the 9600 baud settings and lists the bits that must then be
    // present. Extra bits are not looked for, and a row with both masks 0, such as 38400, checks
    // the verdict alone.
    struct Case {
        const char* name;
        std::function<void(platform::PortConfig&)> set;
        tcflag_t cflagSet, iflagSet;
        bool ok;
    };
    // Some settings share a flag because termios has no finer one: 1.5 and 2 stop bits both give
    // CSTOPB, and CTS flow and RTS handshake both give CRTSCTS. Others have no flag to land in, so
    // they must be refused and not quietly dropped.
    const Case cases[] = {
        {"7 data bits", [](auto& c) { c.dataBits = 7; }, CS7, 0, true},
        {"5 data bits", [](auto& c) { c.dataBits = 5; }, CS5, 0, true},
        {"4 data bits", [](auto& c) { c.dataBits = 4; }, 0, 0, false},
        {"even", [](auto& c) { c.parity = Parity::Even; }, PARENB, 0, true},
        {"odd", [](auto& c) { c.parity = Parity::Odd; }, PARENB | PARODD, 0, true},
        {"mark", [](auto& c) { c.parity = Parity::Mark; }, PARENB | PARODD | CMSPAR, 0, true},
        {"space", [](auto& c) { c.parity = Parity::Space; }, PARENB | CMSPAR, 0, true},
        {"parity check", [](auto& c) { c.parityCheck = true; }, 0, INPCK, true},
        {"two stop bits", [](auto& c) { c.stopBits = StopBits::Two; }, CSTOPB, 0, true},
        {"1.5 stop bits", [](auto& c) { c.stopBits = StopBits::OneAndHalf; }, CSTOPB, 0, true},
        {"CTS flow", [](auto& c) { c.ctsFlow = true; }, CRTSCTS, 0, true},
        {"RTS handshake", [](auto& c) { c.rts = LineControl::Handshake; }, CRTSCTS, 0, true},
        {"XON/XOFF", [](auto& c) { c.xonXoffOut = c.xonXoffIn = true; }, 0, IXON | IXOFF, true},
        {"38400", [](auto& c) { c.baudRate = 38400; }, 0, 0, true},
        {"non-standard rate", [](auto& c) { c.baudRate = 12345; }, 0, 0, false},
        {"DSR flow", [](auto& c) { c.dsrFlow = true; }, 0, 0, false},
        {"RTS toggle", [](auto& c) { c.rts = LineControl::Toggle; }, 0, 0, false},
        {"DTR handshake", [](auto& c) { c.dtr = LineControl::Handshake; }, 0, 0, false},
    };
    for (const Case& k : cases) {
        platform::PortConfig c = linkConfig();
        k.set(c);
        termios t{};
        const termios before = t;
        const platform::SerialStatus s = platform::posix::buildTermios(c, t);
        EXPECT_EQ(s.ok(), k.ok) << k.name;
        // A refusal must leave the structure as it was, so that a caller cannot pass half-built
        // settings on to the terminal.
        if (!k.ok) {
            EXPECT_EQ(s.error, SerialError::Unsupported) << k.name;
            EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0) << k.name << ": changed on refusal";
            continue;
        }
        EXPECT_EQ(t.c_cflag & k.cflagSet, k.cflagSet) << k.name;
        EXPECT_EQ(t.c_iflag & k.iflagSet, k.iflagSet) << k.name;
        // Null is the answer for no difference, so settings compared with themselves must give it.
        EXPECT_EQ(platform::posix::firstDifference(t, t), nullptr) << k.name;
    }
}

TEST(TermiosSettings, TheReadBackComparisonNamesWhatDiffers) {
    termios want{};
    ASSERT_TRUE(platform::posix::buildTermios(linkConfig(), want).ok());
    termios got = want;
    // The size bits are cleared before CS7 goes in. CS8 has both bits of the field set, so adding
    // CS7 to it would still read as CS8 and no difference would be found.
    got.c_cflag = (got.c_cflag & ~CSIZE) | CS7;
    EXPECT_STREQ(platform::posix::firstDifference(want, got), "data bits");
    got = want;
    got.c_cflag |= CRTSCTS;
    EXPECT_STREQ(platform::posix::firstDifference(want, got), "hardware flow control");
    got = want;
    got.c_lflag |= ECHO;
    EXPECT_STREQ(platform::posix::firstDifference(want, got), "local mode");
    got = want;
    got.c_cc[VMIN] = 1;
    EXPECT_STREQ(platform::posix::firstDifference(want, got), "read timing");
}

}  // namespace
