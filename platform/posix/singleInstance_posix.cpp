#include "platform/singleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/posix/lockFile.h"

namespace platform {

namespace {

std::string safeName(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '.' || c == '_' || c == '-';
        out += keep ? c : '_';
    }
    return out;
}

#if defined(__linux__)

enum class Claim {
    Ours,       // we bound the name: the first copy
    HeldByUs,   // a live process of ours holds it
    Undecided,  // no namespace, or a holder we cannot vouch for
};

// How often, and how long apart, a name that is bound but refuses a
// connection is asked again: the holder binds and then listens, and a copy
// started in that instant must not take it for a stranger.
constexpr int kRefusedRetries = 5;
constexpr long kRefusedRetryNs = 2'000'000;

bool socketAddress(const std::string& name, sockaddr_un& addr, socklen_t& length) {
    const std::string key = "kt6143r/" + std::to_string(::geteuid()) + "/" + safeName(name);
    addr = {};
    addr.sun_family = AF_UNIX;
    if (key.size() + 1 > sizeof addr.sun_path) return false;
    addr.sun_path[0] = '\0';  // the abstract namespace: no file, no owner
    std::memcpy(addr.sun_path + 1, key.data(), key.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + key.size());
    return true;
}

// Who holds the bound name: a connection tells the holder's user id. The
// holder never accepts, so a full queue of earlier askers means a live
// listener, as ours are.
Claim askHolder(const sockaddr_un& addr, socklen_t length) {
    for (int attempt = 0;; ++attempt) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return Claim::Undecided;
        const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), length);
        const int err = rc == 0 ? 0 : errno;
        ucred peer{};
        socklen_t size = sizeof peer;
        const bool known = rc == 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
        ::close(fd);
        if (known) return peer.uid == ::geteuid() ? Claim::HeldByUs : Claim::Undecided;
        // A full queue proves a live listener but not whose: anyone can
        // fill one. A holder of ours keeps the lock file as well, so that
        // decides.
        if (err == EAGAIN) return Claim::Undecided;
        if (err != ECONNREFUSED || attempt >= kRefusedRetries) return Claim::Undecided;
        const timespec pause{0, kRefusedRetryNs};
        ::nanosleep(&pause, nullptr);
    }
}

Claim claimSocket(const std::string& name, int& held) {
    sockaddr_un addr{};
    socklen_t length = 0;
    if (!socketAddress(name, addr, length)) return Claim::Undecided;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Claim::Undecided;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), length) == 0 && ::listen(fd, SOMAXCONN) == 0) {
        held = fd;
        return Claim::Ours;
    }
    const int err = errno;
    ::close(fd);
    return err == EADDRINUSE ? askHolder(addr, length) : Claim::Undecided;
}

#endif

}  // namespace

SingleInstanceMarker::~SingleInstanceMarker() { release(); }

void SingleInstanceMarker::release() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));  // closing drops the name or the lock
    if (lockHandle_ >= 0) ::close(static_cast<int>(lockHandle_));
    handle_ = lockHandle_ = -1;
}

std::string SingleInstanceMarker::defaultDirectory() { return "/tmp/kt6143r-" + std::to_string(::geteuid()); }

std::string SingleInstanceMarker::fileNameFor(const std::string& name) { return safeName(name) + ".lock"; }

SingleInstanceMarker::Outcome SingleInstanceMarker::acquire(const std::string& name) {
    release();
    std::string before;
#if defined(__linux__)
    int fd = -1;
    switch (claimSocket(name, fd)) {
        case Claim::Ours: {
            // The lock file too, for a later copy that cannot ask the name
            // (its queue full); without it the name alone still marks us.
            const std::string dir = defaultDirectory();
            if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) {
                if (acquireLock(name, dir) == Outcome::First) lockHandle_ = handle_;
            }
            handle_ = fd;
            failure_.clear();
            return Outcome::First;
        }
        case Claim::HeldByUs: return Outcome::Taken;
        case Claim::Undecided: before = "the marker's name is not this user's to hold, and "; break;
    }
#endif
    const std::string dir = defaultDirectory();
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        failure_ = before + "cannot make " + dir + ": " + std::strerror(errno);
        return Outcome::Failed;
    }
    const Outcome outcome = acquireLock(name, dir);
    if (outcome == Outcome::Failed) failure_ = before + failure_;
    return outcome;
}

SingleInstanceMarker::Outcome SingleInstanceMarker::acquire(const std::string& name,
                                                            const std::string& directory) {
    release();
    return acquireLock(name, directory);
}

SingleInstanceMarker::Outcome SingleInstanceMarker::acquireLock(const std::string& name,
                                                                const std::string& directory) {
    failure_.clear();
    int fd = -1;
    switch (posix::lockFileIn(directory, fileNameFor(name), fd, failure_)) {
        case posix::LockResult::Locked: handle_ = fd; return Outcome::First;
        case posix::LockResult::Taken: ::close(fd); return Outcome::Taken;
        case posix::LockResult::Failed: break;
    }
    return Outcome::Failed;
}

}  // namespace platform
