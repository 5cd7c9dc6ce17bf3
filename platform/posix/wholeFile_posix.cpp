#include "platform/wholeFile.h"
#include "platform/wholeFileHere.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstring>

#include "platform/osError.h"
#include "platform/posix/fileCalls.h"
#include "platform/posix/pathWalk.h"

namespace platform {

namespace posix {

FileCalls realFileCalls() {
    return FileCalls{::write, ::fsync, ::renameat};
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

// A fresh file for `name` in the directory `dir`, created exclusively so it
// can never be an existing file or a link planted there. Mode 0666 lets the
// umask decide the bits of a new settings file, as for any file the user
// creates.
int createTemporaryIn(int dir, const std::string& name, std::string& tempName) {
    static std::atomic<unsigned> counter{0};
    const std::string stem = "." + name + "." + std::to_string(::getpid()) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempName = stem + std::to_string(counter.fetch_add(1)) + ".tmp";
        const int fd =
            ::openat(dir, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST && errno != EINTR) break;
    }
    tempName.clear();
    return -1;
}

constexpr int kMaxLinks = 40;  // as the kernel allows in one path

FileWrite refused(std::string reason) { return {FileWrite::Outcome::Refused, 0, std::move(reason)}; }

FileWrite failed(int err, const std::string& what) {
    return {FileWrite::Outcome::Failed, err, what + ": " + std::strerror(err)};
}

// The file a write to `path` replaces, found by following the links at the
// path one by one so that each can be checked: every link must be ours, and
// the file at the end a writable regular file of ours, or nothing at all
// when `path` itself is nothing.
struct Target {
    std::string path;
    bool exists = false;
    struct stat st {};
};

FileWrite resolveTarget(const std::string& path, Target& out) {
    const uid_t me = ::geteuid();
    std::string p = path;
    for (int links = 0;; ++links) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) {
            if (errno != ENOENT) return failed(errno, "cannot look at " + p);
            if (links > 0) return refused(path + " is a link to nothing (" + p + ")");
            out = Target{p, false, {}};
            return {};
        }
        if (S_ISLNK(st.st_mode)) {
            if (st.st_uid != me) return refused(p + " is a link that belongs to another user");
            if (links >= kMaxLinks) return refused(path + " leads through too many links");
            std::string next(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
            const ssize_t n = ::readlink(p.c_str(), next.data(), next.size());
            if (n < 0) return failed(errno, "cannot read the link " + p);
            next.resize(static_cast<std::size_t>(n));
            p = next.empty() || next.front() == '/' ? next : directoryOf(p) + "/" + next;
            continue;
        }
        if (!S_ISREG(st.st_mode)) return refused(p + " is not a regular file");
        if (st.st_uid != me) return refused(p + " belongs to another user");
        if ((st.st_mode & S_IWUSR) == 0) return refused(p + " is read-only");
        out = Target{p, true, st};
        return {};
    }
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// What a file that is no regular file is, for the reason a read gives.
std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a directory";
    if (S_ISFIFO(mode)) return "it is a FIFO, not a regular file";
    if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
    return "it is not a regular file";
}

bool isNullDevice(const struct stat& st) {
    struct stat null {};
    return S_ISCHR(st.st_mode) && ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
           st.st_rdev == null.st_rdev;
}


}  // namespace

FileRead here::readWholeFile(const std::string& path, std::string& bytes, std::string* reason) {
    const auto fail = [&](std::string text) {
        bytes.clear();
        if (reason) *reason = std::move(text);
        return FileRead::Failed;
    };
    // Non-blocking so a FIFO at the path cannot stall us; it is refused below.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        const int err = errno;
        if (err == ENOENT) return FileRead::Missing;
        return fail(err == ELOOP ? "it leads through a loop of symbolic links" : osErrorText(err));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(osErrorText(errno));
    if (isNullDevice(st)) return FileRead::Ok;
    if (!S_ISREG(st.st_mode)) return fail(kindOf(st.st_mode));
    if (static_cast<std::uint64_t>(st.st_size) > kWholeFileLimit) return fail(wholeFileTooLarge());
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(osErrorText(errno));
        }
        if (n == 0) break;
        // A file that grows while it is read is held to the same bound.
        if (bytes.size() + static_cast<std::size_t>(n) > kWholeFileLimit) return fail(wholeFileTooLarge());
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return FileRead::Ok;
}

FileWrite here::checkReplaceable(const std::string& path) {
    Target target;
    return resolveTarget(path, target);
}

FileWrite here::replaceWholeFile(const std::string& path, std::string_view bytes) {
    Target target;
    if (FileWrite r = resolveTarget(path, target); !r) return r;

    // The directory that gets the file, held open so that every step below
    // happens in it, whatever is renamed or planted along its path meanwhile.
    // Root walks to it component by component, through no other user's link.
    Fd dir;
    std::string name;
    if (::geteuid() == 0) {
        posix::WalkedPath walk;
        if (!posix::walkAsRoot(target.path, walk)) {
            return walk.refused ? refused(walk.why) : failed(walk.osError, "cannot reach " + target.path);
        }
        dir.reset(walk.dir);
        if (walk.procLink) return refused(target.path + " is not a regular file");
        name = walk.name;
    } else {
        dir.reset(::open(directoryOf(target.path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (dir.get() < 0) return failed(errno, "cannot reach " + directoryOf(target.path));
        name = fileNameOf(target.path);
    }

    std::string tempName;
    Fd fd(createTemporaryIn(dir.get(), name, tempName));
    if (fd.get() < 0) return failed(errno, "cannot create a file in " + directoryOf(target.path));

    int err = 0;
    auto step = [&err](bool ok) {
        if (!ok && err == 0) err = errno != 0 ? errno : EIO;
        return ok;
    };
    bool ok = true;
    if (target.exists) ok = step(::fchmod(fd.get(), target.st.st_mode & 07777) == 0);
    ok = ok && step(writeAll(fd.get(), bytes)) && step(syncFile(fd.get()));
    ok = step(::close(fd.release()) == 0) && ok;

    // What was checked must still be what the rename replaces. (A rename
    // only ever replaces a name, never writes into a file, so whatever
    // appeared at a name that was free is harmless to replace.)
    FileWrite result;
    if (ok && target.exists) {
        struct stat now {};
        if (::fstatat(dir.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(now, target.st))
            result = refused(target.path + " was replaced while it was being saved");
    }
    if (ok && result.ok())
        ok = step(posix::fileCalls().renameat(dir.get(), tempName.c_str(), dir.get(), name.c_str()) == 0);
    if (!ok || !result.ok()) {
        ::unlinkat(dir.get(), tempName.c_str(), 0);
        return result.ok() ? failed(err, "cannot save " + target.path) : result;
    }

    // Make the rename itself durable; the data is safe either way.
    Fd synced(::openat(dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (synced.get() >= 0) syncFile(synced.get());
    return {};
}

}  // namespace platform
