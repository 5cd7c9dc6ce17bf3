// The termios serial device.
//
// Open takes the device for this program alone twice over: an exclusive
// flock() is what cooperating programs (and a second copy of us running as
// root) check, and TIOCEXCL then keeps other opens out (root passes it).
// The lock comes first, so a copy that loses it has set nothing, and its
// close never clears the winner's TIOCEXCL.
//
// Before anything is changed the device must be a port to write through:
// the controlling side of a pseudo-terminal, the terminal this program runs
// in (the session's, or that of its standard streams), and the system's
// own terminals (the console, the virtual terminals) are refused.
// An open whose first settings fail gets the terminal's own settings back
// when it closes, so a wrong path never leaves a terminal raw.
// The descriptor is non-blocking throughout; reads return what has arrived
// and writes wait with poll() against the platform tick count, so a total
// write timeout holds however the driver trickles. A device that vanishes
// shows as EIO/ENXIO/ENODEV or as a hang-up on poll(); both become Gone.
// A heartbeat waits for input on the descriptor itself (prepareInputWait);
// a line that has hung up is offered for polling only, since its
// descriptor would wake every wait at once.
//
// Pseudo-terminals (the simulated radio's cable, and the tests) have no
// modem lines, so there alone a refused RTS/DTR change counts as done. They
// are recognised by the device number: Unix98 pty slaves have majors
// 136..143 on Linux, which needs no extra call and cannot be fooled by a
// driver that happens to fail the modem ioctls.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/serial.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/portLock.h"
#include "platform/posix/posixIo.h"
#include "platform/posix/termiosSettings.h"
#include "platform/tick.h"

namespace platform::posix {

namespace {

constexpr int kOpenFlags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
// Longest single poll() while a write waits, so the tick count is looked at
// again regularly even when the driver never signals.
constexpr int kPollSliceMs = 100;
constexpr unsigned kPtySlaveMajorFirst = 136;
constexpr unsigned kPtySlaveMajorLast = 143;

enum class Phase { Open, Io };

// The one place where errno becomes the serial layer's own error.
SerialStatus fromErrno(int err, Phase phase, const std::string& what) {
    SerialError e = SerialError::Io;
    switch (err) {
        case ENOENT: e = SerialError::NotFound; break;
        case ENODEV:
        case ENXIO: e = phase == Phase::Open ? SerialError::NotFound : SerialError::Gone; break;
        case EIO:
        case EPIPE: e = SerialError::Gone; break;
        case EACCES:
        case EPERM:
        case EROFS: e = SerialError::PermissionDenied; break;
        case EBUSY:
        case EWOULDBLOCK: e = SerialError::Busy; break;
        case ENOTTY:
        case EINVAL: e = SerialError::Unsupported; break;
        case ETIMEDOUT: e = SerialError::Timeout; break;
        case EBADF: e = SerialError::NotOpen; break;
        default: break;
    }
    return {e, err, what + ": " + std::strerror(err)};
}

// The console and the virtual terminals by their fixed device numbers
// (major 4, minors 0..63: tty0..tty63; major 5, minor 1: /dev/console);
// what the open would do to them is the system's screen, not a radio's.
// Minors 64 and up of major 4 are the classic serial ports ttyS0...
const char* systemTerminal(const struct stat& st) {
#if defined(__linux__)
    constexpr unsigned kTtyMajor = 4, kLastVirtualTerminal = 63, kAuxMajor = 5, kConsoleMinor = 1;
    if (!S_ISCHR(st.st_mode)) return nullptr;
    const unsigned ma = major(st.st_rdev), mi = minor(st.st_rdev);
    if (ma == kTtyMajor && mi <= kLastVirtualTerminal) return "a virtual terminal";
    if (ma == kAuxMajor && mi == kConsoleMinor) return "the system console";
#else
    (void)st;
#endif
    return nullptr;
}

bool isPseudoTerminal(const struct stat& st) {
    if (!S_ISCHR(st.st_mode)) return false;
    const unsigned m = major(st.st_rdev);
    return m >= kPtySlaveMajorFirst && m <= kPtySlaveMajorLast;
}

class PosixSerialDevice final : public SerialDevice {
public:
    explicit PosixSerialDevice(PosixIo io) : io_(std::move(io)) {}
    ~PosixSerialDevice() override { close(); }

    SerialStatus open(const std::string& path) override {
        if (fd_ >= 0) return {SerialError::Busy, 0, "open " + path + ": this device is already open"};
        int fd;
        do fd = io_.open(path.c_str(), kOpenFlags);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) return fromErrno(errno, Phase::Open, "open " + path);
        fd_ = fd;
        path_ = path;
        SerialStatus s = takeOwnership();
        if (!s.ok()) close();
        return s;
    }

    void close() override {
        if (fd_ < 0) return;
        if (changed_ && !settled_) io_.tcsetattr(fd_, TCSANOW, &saved_);
        if (exclusive_) io_.ioctl(fd_, TIOCNXCL, nullptr);
        if (locked_) io_.flock(fd_, LOCK_UN);
        io_.close(fd_);
        fd_ = -1;
        exclusive_ = locked_ = pty_ = changed_ = settled_ = false;
        config_ = PortConfig{};
    }

    bool isOpen() const override { return fd_ >= 0; }

    SerialStatus setBufferSizes(std::uint32_t, std::uint32_t) override {
        // termios drivers size their own buffers.
        return isOpen() ? SerialStatus{} : notOpen("set buffer sizes");
    }

    SerialStatus purge() override {
        if (!isOpen()) return notOpen("purge");
        if (io_.tcflush(fd_, TCIOFLUSH) != 0) return fromErrno(errno, Phase::Io, "purge " + path_);
        return {};
    }

    SerialStatus apply(const PortConfig& config) override {
        if (!isOpen()) return notOpen("apply settings");
        termios want{};
        if (io_.tcgetattr(fd_, &want) != 0) return fromErrno(errno, Phase::Io, "read settings of " + path_);
        SerialStatus s = buildTermios(config, want);
        if (!s.ok()) {
            s.detail = path_ + ": " + s.detail + " not supported";
            return s;
        }
        int r;
        changed_ = true;
        do r = io_.tcsetattr(fd_, TCSANOW, &want);
        while (r != 0 && errno == EINTR);
        if (r != 0) return fromErrno(errno, Phase::Io, "set settings of " + path_);

        if (config.rts == LineControl::Off || config.rts == LineControl::On) {
            s = setLine(TIOCM_RTS, config.rts == LineControl::On, "RTS");
            if (!s.ok()) return s;
        }
        if (config.dtr == LineControl::Off || config.dtr == LineControl::On) {
            s = setLine(TIOCM_DTR, config.dtr == LineControl::On, "DTR");
            if (!s.ok()) return s;
        }

        // tcsetattr succeeds when any part was taken; only the read-back says
        // whether all of it was.
        termios got{};
        if (io_.tcgetattr(fd_, &got) != 0) return fromErrno(errno, Phase::Io, "read back settings of " + path_);
        if (const char* diff = firstDifference(want, got))
            return {SerialError::Unsupported, 0, path_ + ": the driver did not take the " + std::string(diff)};
        config_ = config;
        settled_ = true;
        return {};
    }

    SerialStatus queueCounts(QueueCounts& out) override {
        out = {};
        if (!isOpen()) return notOpen("count queues");
        int rx = 0, tx = 0;
        if (io_.ioctl(fd_, FIONREAD, &rx) != 0) return fromErrno(errno, Phase::Io, "count received bytes of " + path_);
        if (io_.ioctl(fd_, TIOCOUTQ, &tx) != 0) return fromErrno(errno, Phase::Io, "count unsent bytes of " + path_);
        out.rx = static_cast<std::uint32_t>(std::max(rx, 0));
        out.tx = static_cast<std::uint32_t>(std::max(tx, 0));
        return {};
    }

    SerialStatus read(std::uint8_t* buf, std::size_t n, std::size_t& got) override {
        got = 0;
        if (!isOpen()) return notOpen("read");
        if (n == 0) return hangUpCheck("read");
        for (;;) {
            const ssize_t r = io_.read(fd_, buf, n);
            if (r > 0) {
                got = static_cast<std::size_t>(r);
                return {};
            }
            if (r == 0) return hangUpCheck("read");  // no data, or end of a hung-up line
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return hangUpCheck("read");
            return fromErrno(errno, Phase::Io, "read " + path_);
        }
    }

    SerialStatus write(const std::uint8_t* buf, std::size_t n, std::size_t& written) override {
        written = 0;
        if (!isOpen()) return notOpen("write");
        const std::uint64_t limitMs = static_cast<std::uint64_t>(config_.writeTimeoutPerByteMs) * n +
                                      config_.writeTimeoutConstantMs;
        const bool limited = limitMs != 0;
        const std::uint32_t start = tickCount();
        while (written < n) {
            // The limit holds for the whole write, however the driver trickles.
            const std::uint32_t elapsed = tickCount() - start;
            if (limited && elapsed >= limitMs) return fromErrno(ETIMEDOUT, Phase::Io, writeWhat(written, n));

            const ssize_t r = io_.write(fd_, buf + written, n - written);
            if (r > 0) {
                written += static_cast<std::size_t>(r);
                continue;
            }
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return fromErrno(errno, Phase::Io, writeWhat(written, n));

            // No room in the driver: wait for some, within the total time.
            const int waitMs = limited ? static_cast<int>(std::min<std::uint64_t>(limitMs - elapsed, kPollSliceMs))
                                       : kPollSliceMs;
            pollfd p{fd_, POLLOUT, 0};
            const int pr = io_.poll(&p, 1, waitMs);
            if (pr < 0) {
                if (errno == EINTR) continue;
                return fromErrno(errno, Phase::Io, writeWhat(written, n));
            }
            if (pr > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
                return fromErrno(EIO, Phase::Io, writeWhat(written, n) + " (hung up)");
        }
        return {};
    }

    InputWait prepareInputWait() override {
        InputWait w;
        if (!isOpen()) {
            w.pollOnly = true;
            return w;
        }
        pollfd p{fd_, POLLIN, 0};
        int pr;
        do pr = io_.poll(&p, 1, 0);
        while (pr < 0 && errno == EINTR);
        if (pr < 0 || (pr > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))) {
            w.pollOnly = true;  // the reads say what is wrong
            return w;
        }
        w.ready = pr > 0 && (p.revents & POLLIN);
        w.handle = fd_;
        return w;
    }

private:
    SerialStatus takeOwnership() {
        struct stat st {};
        if (io_.fstat(fd_, &st) != 0) return fromErrno(errno, Phase::Open, "inspect " + path_);
        if (!S_ISCHR(st.st_mode)) return {SerialError::Unsupported, 0, path_ + " is not a serial device"};
        if (const char* what = systemTerminal(st))
            return {SerialError::Unsupported, 0, path_ + " is " + what + ", not a serial port"};
        if (io_.tcgetattr(fd_, &saved_) != 0) return fromErrno(errno, Phase::Open, path_ + " is not a serial device");
        if (isPtyMaster())
            return {SerialError::Unsupported, 0,
                    path_ + " is the controlling side of a pseudo-terminal, not a serial port"};
        if (isOwnTerminal(st))
            return {SerialError::Unsupported, 0, path_ + " is the terminal this program runs in, not a serial port"};
        pty_ = isPseudoTerminal(st);

        if (io_.flock(fd_, LOCK_EX | LOCK_NB) != 0)
            return fromErrno(errno, Phase::Open, "lock " + path_ + " (another program may hold it)");
        locked_ = true;
        if (io_.ioctl(fd_, TIOCEXCL, nullptr) != 0) return fromErrno(errno, Phase::Open, "claim " + path_);
        exclusive_ = true;
        return pty_ ? SerialStatus{} : prepareDriver();
    }

    bool isPtyMaster() {
#if defined(TIOCGPTN)
        unsigned number = 0;
        return io_.ioctl(fd_, TIOCGPTN, &number) == 0;
#else
        return false;
#endif
    }

    // The session's controlling terminal answers TIOCGSID (no other slave
    // does); a terminal reached by another name shows as the device of one
    // of the standard streams.
    bool isOwnTerminal(const struct stat& st) {
        pid_t sid = 0;
        if (io_.ioctl(fd_, TIOCGSID, &sid) == 0) return true;
        for (int stream = 0; stream <= 2; ++stream) {
            struct stat other {};
            if (io_.fstat(stream, &other) == 0 && S_ISCHR(other.st_mode) && other.st_rdev == st.st_rdev) return true;
        }
        return false;
    }

#if defined(__linux__)
    // A divisor left by setserial's spd_cust turns 38400 into another rate,
    // so it goes. Low latency shortens USB adapters' receive delay; a driver
    // that refuses it still works.
    SerialStatus prepareDriver() {
        serial_struct ss{};
        if (io_.ioctl(fd_, TIOCGSERIAL, &ss) != 0) return {};  // no such driver interface
        if ((ss.flags & ASYNC_SPD_MASK) != 0 || ss.custom_divisor != 0) {
            ss.flags &= ~ASYNC_SPD_MASK;
            ss.custom_divisor = 0;
            if (io_.ioctl(fd_, TIOCSSERIAL, &ss) != 0)
                return fromErrno(errno, Phase::Open, "clear the custom baud divisor of " + path_);
        }
        if ((ss.flags & ASYNC_LOW_LATENCY) == 0) {
            ss.flags |= ASYNC_LOW_LATENCY;
            io_.ioctl(fd_, TIOCSSERIAL, &ss);
        }
        return {};
    }
#else
    SerialStatus prepareDriver() { return {}; }
#endif

    SerialStatus setLine(int bit, bool on, const char* name) {
        if (io_.ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0 || pty_) return {};
        return fromErrno(errno, Phase::Io, std::string("switch ") + name + (on ? " on" : " off") + " on " + path_);
    }

    // Zero bytes read: fine, unless the line has hung up.
    SerialStatus hangUpCheck(const char* what) {
        pollfd p{fd_, POLLIN, 0};
        const int pr = io_.poll(&p, 1, 0);
        if (pr > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
            return fromErrno(EIO, Phase::Io, std::string(what) + " " + path_ + " (hung up)");
        return {};
    }

    std::string writeWhat(std::size_t written, std::size_t n) const {
        return "write " + path_ + " (" + std::to_string(written) + " of " + std::to_string(n) + " bytes)";
    }

    SerialStatus notOpen(const char* what) const {
        return {SerialError::NotOpen, 0, std::string(what) + ": the device is not open"};
    }

    PosixIo io_;
    int fd_ = -1;
    std::string path_;
    bool exclusive_ = false;
    bool locked_ = false;
    bool pty_ = false;
    termios saved_{};       // the terminal's settings as the open found them
    bool changed_ = false;  // settings were set since the open
    bool settled_ = false;  // an apply went through whole
    PortConfig config_;
};

}  // namespace

const PosixIo& realPosixIo() {
    static const PosixIo io{
        [](const char* path, int flags) { return ::open(path, flags); },
        [](int fd) { return ::close(fd); },
        [](int fd, void* buf, std::size_t n) { return ::read(fd, buf, n); },
        [](int fd, const void* buf, std::size_t n) { return ::write(fd, buf, n); },
        [](pollfd* fds, nfds_t count, int timeoutMs) { return ::poll(fds, count, timeoutMs); },
        [](int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); },
        [](int fd, termios* t) { return ::tcgetattr(fd, t); },
        [](int fd, int when, const termios* t) { return ::tcsetattr(fd, when, t); },
        [](int fd, int queue) { return ::tcflush(fd, queue); },
        [](int fd, int operation) { return ::flock(fd, operation); },
        [](int fd, struct stat* st) { return ::fstat(fd, st); },
    };
    return io;
}

std::unique_ptr<SerialDevice> makePosixSerialDevice(PosixIo io) {
    return std::make_unique<PosixSerialDevice>(std::move(io));
}

}  // namespace platform::posix

namespace platform {

std::unique_ptr<SerialDevice> makeSystemSerialDevice() {
    return withPortLock(posix::makePosixSerialDevice(posix::realPosixIo()));
}

}  // namespace platform
