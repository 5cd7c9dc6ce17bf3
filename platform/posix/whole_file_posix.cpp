#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/posix/file_calls.h"

namespace platform {

namespace posix {

FileCalls realFileCalls() {
    return FileCalls{::write, ::fsync, ::rename};
}

FileCalls& fileCalls() {
    static FileCalls calls = realFileCalls();
    return calls;
}

}  // namespace posix

namespace {

// Closes a descriptor on every way out of a scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Hands the descriptor over; the caller closes it.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

std::string directoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string fileNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool writeAll(int fd, std::string_view bytes) {
    const auto& calls = posix::fileCalls();
    while (!bytes.empty()) {
        const ssize_t n = calls.write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;  // no progress: treat as a full disk
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool syncFile(int fd) {
    const auto& calls = posix::fileCalls();
    while (calls.fsync(fd) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// A fresh file beside `target`, created exclusively so it can never be an
// existing file or a link planted there. Mode 0666 lets the umask decide the
// bits of a new settings file, as for any file the user creates.
int createTemporaryBeside(const std::string& target, std::string& tempPath) {
    static std::atomic<unsigned> counter{0};
    const std::string stem =
        directoryOf(target) + "/." + fileNameOf(target) + "." + std::to_string(::getpid()) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = stem + std::to_string(counter.fetch_add(1)) + ".tmp";
        const int fd =
            ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST && errno != EINTR) break;
    }
    tempPath.clear();
    return -1;
}

// The file a write to `path` should replace: `path` itself, or the end of the
// chain of links when `path` is a link.
std::string replacementTarget(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return path;  // a dangling link: replace the link itself
    std::string target(resolved);
    std::free(resolved);
    return target;
}

}  // namespace

FileRead readWholeFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    // Non-blocking so a FIFO at the path cannot stall us; it is refused below.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return errno == ENOENT ? FileRead::Missing : FileRead::Failed;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return FileRead::Failed;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            bytes.clear();
            return FileRead::Failed;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return FileRead::Ok;
}

bool replaceWholeFile(const std::string& path, std::string_view bytes) {
    if (path.empty()) return false;
    const std::string target = replacementTarget(path);

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) return false;

    std::string tempPath;
    Fd fd(createTemporaryBeside(target, tempPath));
    if (fd.get() < 0) return false;

    bool ok = true;
    if (exists) {
        // Keep the old file's owner where we may (we may not unless we own
        // it or are root; that is fine) and its permission bits always.
        if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
            // Owner stays ours.
        }
        ok = ::fchmod(fd.get(), old.st_mode & 07777) == 0;
    }
    ok = ok && writeAll(fd.get(), bytes) && syncFile(fd.get());
    ok = ::close(fd.release()) == 0 && ok;
    ok = ok && posix::fileCalls().rename(tempPath.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(tempPath.c_str());
        return false;
    }

    // Make the rename itself durable; the data is safe either way.
    Fd dir(::open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) syncFile(dir.get());
    return true;
}

}  // namespace platform
