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

namespace platform {

namespace {

// A directory we may keep a lock file in: ours, and not writable by others
// (who could otherwise swap the file under us).
bool trustedDirectory(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int openTrustedDirectory(const std::string& dir, std::string& why) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        why = "cannot open " + dir + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !trustedDirectory(st)) {
        why = dir + " is not a directory of this user's alone";
        ::close(fd);
        return -1;
    }
    return fd;
}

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
    const int dirFd = openTrustedDirectory(directory, failure_);
    if (dirFd < 0) return Outcome::Failed;
    const std::string file = directory + "/" + fileNameFor(name);

    // Relative to the checked directory, so it cannot be swapped between the
    // check and the open; O_NOFOLLOW refuses a link at the lock's name.
    const int fd = ::openat(dirFd, fileNameFor(name).c_str(),
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    const int openError = errno;
    ::close(dirFd);
    if (fd < 0) {
        failure_ = "cannot open " + file + ": " + std::strerror(openError);
        return Outcome::Failed;
    }

    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        failure_ = file + " is not a plain file of this user's";
        ::close(fd);
        return Outcome::Failed;
    }

    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return Outcome::Taken;
        failure_ = "cannot lock " + file + ": " + std::strerror(err);
        return Outcome::Failed;
    }
    handle_ = fd;
    return Outcome::First;
}

}  // namespace platform
