#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/appendFile.h"
#include "platform/posix/pathWalk.h"
#include "platform/printable.h"

namespace platform {

bool AppendFile::openHere() {
    const std::string& path = path_;
    const bool root = ::geteuid() == 0;
    // Non-blocking, so a FIFO without a reader is a failure, not a hang.
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd;
    if (root) {
        // Every component checked on the way: no link of another user's,
        // and none swapped in behind the walk or at its end.
        posix::WalkedPath walk;
        if (!posix::walkAsRoot(path, walk)) {
            if (walk.refused)
                failure_ = "refused to write " + name_ + ": " + printable(walk.why);
            else
                fail(walk.osError, "cannot open " + name_);
            return false;
        }
        do fd = ::openat(walk.dir, walk.name.c_str(), flags | (walk.procLink ? 0 : O_NOFOLLOW), 0666);
        while (fd < 0 && errno == EINTR);
        const int err = errno;
        ::close(walk.dir);
        if (fd < 0 && err == ELOOP) {
            failure_ = "refused to write " + name_ + ": a link took its place while it was opened";
            return false;
        }
        errno = err;
    } else {
        do fd = ::open(path.c_str(), flags, 0666);
        while (fd < 0 && errno == EINTR);
    }
    if (fd < 0) {
        fail(errno, "cannot open " + name_);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        fail(errno, "cannot look at " + name_);
        ::close(fd);
        return false;
    }
    if (root && S_ISREG(st.st_mode) && st.st_uid != 0) {
        failure_ = "refused to write " + name_ + ": it belongs to another user";
        ::close(fd);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        failure_ = "cannot open " + name_ + ": it is a directory";
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    handle_ = fd;
    if (S_ISREG(st.st_mode)) sizeAtOpen_ = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool AppendFile::appendHere(std::string_view bytes) {
    const int fd = static_cast<int>(handle_);
    struct stat before {};
    const bool regular = ::fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        const int err = n < 0 ? errno : ENOSPC;  // no progress: as a full disk
        // Half a line would spoil the file for whoever reads it line by line.
        if (done > 0 && regular && ::ftruncate(fd, before.st_size) == 0) done = 0;
        appended_ += done;
        fail(err, "cannot write " + name_);
        return false;
    }
    appended_ += done;
    return true;
}

void AppendFile::close() {
    if (!isOpen()) return;
    ::close(static_cast<int>(handle_));
    handle_ = kNone;
}

}  // namespace platform
