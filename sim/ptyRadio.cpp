#include "sim/ptyRadio.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "sim/ptySpeed.h"
#include "sim/wire.h"

namespace sim {

namespace {

struct SpeedRow {
    speed_t speed;
    std::uint32_t baud;
};

constexpr SpeedRow kSpeeds[] = {
    {B300, 300},     {B600, 600},     {B1200, 1200},     {B2400, 2400},     {B4800, 4800},
    {B9600, 9600},   {B19200, 19200}, {B38400, 38400},   {B57600, 57600},   {B115200, 115200},
    {B230400, 230400},
};

std::uint32_t baudOf(speed_t s) {
    for (const auto& row : kSpeeds)
        if (row.speed == s) return row.baud;
    return 0;
}

// The host's rate: a named speed, or a number (wine 10 sets every rate so).
std::uint32_t lineBaud(int fd, const termios& t) {
    const std::uint32_t named = baudOf(cfgetospeed(&t));
    return named != 0 ? named : numberedOutputBaud(fd);
}

std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

void napMs(int ms) {
    if (ms <= 0) return;
    timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);  // a signal ends it early, which is what we want
}

}  // namespace

PtyRadio::PtyRadio(Radio& radio) : radio_(radio) {}

PtyRadio::~PtyRadio() { stop(); }

bool PtyRadio::openPty(std::string& error) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) {
        error = errnoText("posix_openpt");
        return false;
    }
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
        error = errnoText("unlockpt");
        ::close(master_);
        master_ = -1;
        return false;
    }
    const char* name = ptsname(master_);
    if (!name) {
        error = errnoText("ptsname");
        ::close(master_);
        master_ = -1;
        return false;
    }
    slave_ = name;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    // Raw until the host sets its own: no echo of the radio's replies, no
    // line editing of the host's bytes.
    termios t{};
    if (tcgetattr(master_, &t) == 0) {
        cfmakeraw(&t);
        cfsetispeed(&t, B9600);
        cfsetospeed(&t, B9600);
        tcsetattr(master_, TCSANOW, &t);
    }
    return true;
}

bool PtyRadio::start(const std::string& linkPath, std::string& error) {
    struct stat st{};
    if (lstat(linkPath.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            error = linkPath + " exists and is not a symbolic link; not replacing it";
            return false;
        }
        if (unlink(linkPath.c_str()) != 0) {
            error = errnoText(("removing the old link " + linkPath).c_str());
            return false;
        }
    }
    if (!openPty(error)) return false;
    if (symlink(slave_.c_str(), linkPath.c_str()) != 0) {
        error = errnoText(("linking " + linkPath).c_str());
        ::close(master_);
        master_ = -1;
        return false;
    }
    link_ = linkPath;
    connected_ = false;
    stuck_ = false;
    return true;
}

void PtyRadio::stop() {
    if (connected_) onClose(radio_.nowNs());
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
    if (!link_.empty()) {
        char target[PATH_MAX];
        const ssize_t n = readlink(link_.c_str(), target, sizeof target - 1);
        if (n >= 0 && std::string(target, static_cast<std::size_t>(n)) == slave_) unlink(link_.c_str());
        link_.clear();
    }
}

std::uint32_t PtyRadio::hostBaud() const {
    termios t{};
    if (master_ < 0 || tcgetattr(master_, &t) != 0) return 0;
    return lineBaud(master_, t);
}

void PtyRadio::readConfig(std::uint64_t t) {
    termios tio{};
    if (tcgetattr(master_, &tio) != 0) return;
    platform::PortConfig c;
    c.baudRate = lineBaud(master_, tio);
    switch (tio.c_cflag & CSIZE) {
        case CS5: c.dataBits = 5; break;
        case CS6: c.dataBits = 6; break;
        case CS7: c.dataBits = 7; break;
        default: c.dataBits = 8; break;
    }
    c.parity = (tio.c_cflag & PARENB) ? ((tio.c_cflag & PARODD) ? platform::Parity::Odd : platform::Parity::Even)
                                      : platform::Parity::None;
    c.stopBits = (tio.c_cflag & CSTOPB) ? platform::StopBits::Two : platform::StopBits::One;
    c.ctsFlow = (tio.c_cflag & CRTSCTS) != 0;
    c.xonXoffOut = (tio.c_iflag & IXON) != 0;
    c.xonXoffIn = (tio.c_iflag & IXOFF) != 0;
    c.rts = c.dtr = platform::LineControl::Off;  // no modem lines here
    if (configKnown_ && c.baudRate == config_.baudRate && c.dataBits == config_.dataBits &&
        c.parity == config_.parity && c.stopBits == config_.stopBits && c.ctsFlow == config_.ctsFlow &&
        c.xonXoffOut == config_.xonXoffOut && c.xonXoffIn == config_.xonXoffIn)
        return;
    config_ = c;
    configKnown_ = true;
    std::string what;
    radio_.hostApply(c, t, what);
}

void PtyRadio::onOpen(std::uint64_t t) {
    connected_ = true;
    stuck_ = false;
    configKnown_ = false;
    pending_.clear();
    lastByteNs_ = lineFreeNs_ = t;
    if (!radio_.hostOpen(t)) radio_.note(EventKind::Fault, "busy cannot refuse an open on a pseudo-terminal", t);
}

void PtyRadio::onClose(std::uint64_t t) {
    connected_ = false;
    ackWrittenAt_.reset();
    stuck_ = false;
    pending_.clear();
    radio_.hostClose(t);
    if (master_ >= 0) tcflush(master_, TCIOFLUSH);
}

void PtyRadio::onBytes(const std::uint8_t* bytes, std::size_t n) {
    const std::uint64_t now = radio_.nowNs();
    readConfig(now);
    if (pending_.empty() && radio_.atMessageBoundary()) {
        const LinkFault f = radio_.linkFaultFor(bytes, n, now);
        if (f.kind == LinkFault::Kind::Vanish) {
            // Pull the cable: the host's terminal hangs up; a fresh one
            // takes its place at the same path.
            const std::string link = link_;
            stop();
            std::string error;
            if (!start(link, error)) radio_.note(EventKind::Fault, "could not publish a new terminal: " + error, now);
            return;
        }
        if (f.kind == LinkFault::Kind::Stuck) {
            stuck_ = true;
            return;
        }
    }
    const std::uint32_t baud = config_.baudRate;
    const bool emulate = radio_.options().baudEmulation;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t t = emulate ? std::max(now, lastByteNs_ + byteNs(baud)) : now;
        lastByteNs_ = t;
        radio_.hostByte(bytes[i], baud, t);
        Radio::Reply r{};
        while (radio_.takeReply(r)) {
            const std::uint64_t start = std::max(r.sendNs, lineFreeNs_);
            const std::uint64_t due = emulate ? start + byteNs(r.baud) : start;
            lineFreeNs_ = due;
            pending_.push_back(Pending{r.byte, due, r.baud});
        }
    }
}

void PtyRadio::sendDue() {
    if (master_ < 0 || pending_.empty()) return;
    const std::uint64_t now = radio_.nowNs();
    const std::uint32_t baud = hostBaud();
    std::uint8_t out[256];
    std::size_t n = 0;
    bool ack = false;
    while (!pending_.empty() && pending_.front().dueNs <= now && n < sizeof out) {
        const Pending p = pending_.front();
        pending_.pop_front();
        out[n++] = baud == p.baud ? p.byte : garble(p.byte);
        ack = ack || p.byte == wire::kAck;
    }
    std::size_t at = 0;
    while (at < n) {
        const ssize_t w = ::write(master_, out + at, n - at);
        if (w < 0) {
            if (errno == EINTR) continue;
            break;  // host gone or its input full: the bytes are lost, as on a wire
        }
        at += static_cast<std::size_t>(w);
    }
    if (ack && at == n) ackWrittenAt_ = std::chrono::steady_clock::now();
}

void PtyRadio::poll(int maxWaitMs) {
    if (master_ < 0) {
        napMs(maxWaitMs);
        return;
    }
    sendDue();
    int timeout = std::max(0, maxWaitMs);
    if (!pending_.empty()) {
        const std::uint64_t now = radio_.nowNs();
        const std::uint64_t due = pending_.front().dueNs;
        const auto waitMs = static_cast<int>(due > now ? (due - now + 999999) / 1000000 : 0);
        timeout = std::min(timeout, waitMs);
    }
    pollfd p{master_, static_cast<short>(stuck_ ? 0 : POLLIN), 0};
    const int r = ::poll(&p, 1, timeout);
    if (r < 0) return;  // EINTR: the caller looks at its flags
    if (p.revents & POLLIN) {
        std::uint8_t buf[4096];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0 && ackWrittenAt_) {
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                                  *ackWrittenAt_);
            radio_.noteHostReaction(static_cast<std::uint32_t>(us.count()));
            ackWrittenAt_.reset();
        }
        if (n > 0) {
            if (!connected_) onOpen(radio_.nowNs());
            onBytes(buf, static_cast<std::size_t>(n));
        }
    }
    if (master_ >= 0) {
        if ((p.revents & POLLHUP) && !(p.revents & POLLIN)) {
            // No host holds the terminal. POLLHUP stays up until one opens
            // it, so wait here rather than spin.
            if (connected_) onClose(radio_.nowNs());
            napMs(std::min(timeout, 10));
        } else if (!(p.revents & POLLHUP) && !connected_) {
            onOpen(radio_.nowNs());
        }
    }
    sendDue();
}

}  // namespace sim
