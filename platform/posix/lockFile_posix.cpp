#include "platform/posix/lockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::posix {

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

}  // namespace

LockResult lockFileIn(const std::string& directory, const std::string& fileName, int& fd, std::string& why) {
    fd = -1;
    why.clear();
    const int dirFd = openTrustedDirectory(directory, why);
    if (dirFd < 0) return LockResult::Failed;
    const std::string file = directory + "/" + fileName;

    // Relative to the checked directory, so it cannot be swapped between the
    // check and the open; O_NOFOLLOW refuses a link at the lock's name.
    const int opened = ::openat(dirFd, fileName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    const int openError = errno;
    ::close(dirFd);
    if (opened < 0) {
        why = "cannot open " + file + ": " + std::strerror(openError);
        return LockResult::Failed;
    }

    struct stat st {};
    if (::fstat(opened, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        why = file + " is not a plain file of this user's";
        ::close(opened);
        return LockResult::Failed;
    }

    int rc;
    do {
        rc = ::flock(opened, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        if (err == EWOULDBLOCK) {
            fd = opened;
            return LockResult::Taken;
        }
        ::close(opened);
        why = "cannot lock " + file + ": " + std::strerror(err);
        return LockResult::Failed;
    }
    fd = opened;
    return LockResult::Locked;
}

std::string lockDirectory(std::string& why) {
    const std::string dir = "/tmp/kt6143r-" + std::to_string(::geteuid());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        why = "cannot make " + dir + ": " + std::strerror(errno);
        return {};
    }
    return dir;
}

}  // namespace platform::posix
