// The port lock on POSIX: a lock file of this user's (lockFile.h) per
// device, named after the path the port's path resolves to. Its holder
// writes "<process id> <program>" into it once the lock is its own.
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/exePath.h"
#include "platform/portLock.h"
#include "platform/posix/lockFile.h"
#include "platform/singleInstance.h"

namespace platform {

namespace {

constexpr std::size_t kMaxRecord = 256;

// The lock file's name for the port at `path`; empty when the path leads
// to no device (the open says why), so no file is left for it. Lock files
// stay (removing one could part two copies that hold it by different
// names), one per device node.
std::string lockName(const std::string& path) {
    char real[PATH_MAX];
    struct stat st {};
    if (!::realpath(path.c_str(), real) || ::stat(real, &st) != 0 || !S_ISCHR(st.st_mode)) return {};
    return SingleInstanceMarker::fileNameFor(std::string("port") + real);
}

std::optional<PortHolder> readHolder(int fd) {
    char buf[kMaxRecord];
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) return std::nullopt;
    buf[n] = '\0';
    char* end = nullptr;
    const long pid = std::strtol(buf, &end, 10);
    if (end == buf || pid <= 0) return std::nullopt;
    PortHolder h;
    h.pid = pid;
    std::string rest(end);
    while (!rest.empty() && (rest.front() == ' ')) rest.erase(rest.begin());
    while (!rest.empty() && (rest.back() == '\n')) rest.pop_back();
    h.program = rest;
    return h;
}

bool noteHolder(int fd) {
    const std::string exe = executablePath();
    const std::string program = exe.empty() ? std::string() : std::filesystem::path(exe).filename().string();
    const std::string record = std::to_string(::getpid()) + " " + program + "\n";
    return ::ftruncate(fd, 0) == 0 && ::pwrite(fd, record.data(), record.size(), 0) == static_cast<ssize_t>(record.size());
}

}  // namespace

PortLock::~PortLock() { release(); }

void PortLock::release() {
    if (handle_ != -1) ::close(static_cast<int>(handle_));  // drops the lock
    handle_ = -1;
}

PortLock::Outcome PortLock::acquire(const std::string& path) {
    release();
    holder_.clear();
    why_.clear();
    const std::string name = lockName(path);
    if (name.empty()) return Outcome::NoLock;
    const std::string dir = posix::lockDirectory(why_);
    if (dir.empty()) return Outcome::NoLock;
    int fd = -1;
    switch (posix::lockFileIn(dir, name, fd, why_)) {
        case posix::LockResult::Locked: {
            handle_ = fd;
            noteHolder(fd);  // for the next copy's words; the lock holds without
            return Outcome::Ours;
        }
        case posix::LockResult::Taken: {
            const std::optional<PortHolder> h = readHolder(fd);
            ::close(fd);
            holder_ = describe(h);
            return Outcome::Held;
        }
        case posix::LockResult::Failed: break;
    }
    return Outcome::NoLock;
}

}  // namespace platform
