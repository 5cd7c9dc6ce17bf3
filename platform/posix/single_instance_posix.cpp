#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

// A directory we may keep a lock file in: ours, and not writable by others
// (who could otherwise swap the file under us).
bool trustedDirectory(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string temporaryDirectoryForUser() {
    return "/tmp/kt6143r-" + std::to_string(::geteuid());
}

int openTrustedDirectory(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !trustedDirectory(st)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

SingleInstanceMarker::~SingleInstanceMarker() { release(); }

void SingleInstanceMarker::release() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));  // closing drops the lock
    handle_ = -1;
}

std::string SingleInstanceMarker::defaultDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        struct stat st {};
        // Left over from another user (after su, say) it is not ours: use
        // the temporary directory instead of failing.
        if (::lstat(runtime, &st) == 0 && trustedDirectory(st)) return runtime;
    }
    return temporaryDirectoryForUser();
}

std::string SingleInstanceMarker::fileNameFor(const std::string& name) {
    std::string file;
    file.reserve(name.size() + 5);
    for (const char c : name) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '.' || c == '_' || c == '-';
        file += keep ? c : '_';
    }
    return file + ".lock";
}

SingleInstanceMarker::Outcome SingleInstanceMarker::acquire(const std::string& name) {
    const std::string dir = defaultDirectory();
    if (dir == temporaryDirectoryForUser() && ::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        release();
        return Outcome::Failed;
    }
    return acquire(name, dir);
}

SingleInstanceMarker::Outcome SingleInstanceMarker::acquire(const std::string& name,
                                                            const std::string& directory) {
    release();
    const int dirFd = openTrustedDirectory(directory);
    if (dirFd < 0) return Outcome::Failed;

    // Relative to the checked directory, so it cannot be swapped between the
    // check and the open; O_NOFOLLOW refuses a link at the lock's name.
    const int fd = ::openat(dirFd, fileNameFor(name).c_str(),
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    ::close(dirFd);
    if (fd < 0) return Outcome::Failed;

    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return Outcome::Failed;
    }

    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const bool taken = errno == EWOULDBLOCK;
        ::close(fd);
        return taken ? Outcome::Taken : Outcome::Failed;
    }
    handle_ = fd;
    return Outcome::First;
}

}  // namespace platform
