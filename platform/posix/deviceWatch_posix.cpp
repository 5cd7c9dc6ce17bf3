// The device watch on Linux: one inotify descriptor, readable when an entry
// is created, removed, renamed or has its mode or owner changed (udev gives
// a new device node its group just after the kernel made it) in a watched
// directory. Each path's directory is watched, or while it does not exist
// its nearest parent that does; after every batch of events the watches
// are placed again, so a directory that appears is watched from then on.
#include "platform/deviceWatch.h"

#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/inotify.h>
#endif

#include <cerrno>
#include <filesystem>
#include <map>
#include <set>

#include "platform/osError.h"

namespace platform {

namespace {

#if defined(__linux__)

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The directory a path's entry lives in, or its nearest existing parent.
std::string nearestDirectory(const std::string& path) {
    std::filesystem::path dir = std::filesystem::path(path).lexically_normal().parent_path();
    while (!dir.empty() && !isDirectory(dir.string())) {
        const std::filesystem::path up = dir.parent_path();
        if (up == dir) break;
        dir = up;
    }
    return dir.empty() ? std::string(".") : dir.string();
}

constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

class InotifyWatch final : public DeviceWatch {
public:
    InotifyWatch(int fd, std::vector<std::string> paths) : fd_(fd), paths_(std::move(paths)) { place(); }
    ~InotifyWatch() override { ::close(fd_); }
    InotifyWatch(const InotifyWatch&) = delete;
    InotifyWatch& operator=(const InotifyWatch&) = delete;

    InputWait prepareWait() override {
        InputWait w;
        w.handle = fd_;
        return w;
    }

    bool takeChanges() override {
        if (!drain()) return false;
        // Moving a watch queues an event of its own (the old one's end):
        // that is taken too, as it says nothing about the devices.
        for (int round = 0; round < 4 && place(); ++round) drain();
        return true;
    }

private:
    // True when there was anything to take.
    bool drain() {
        alignas(inotify_event) char buf[4096];
        bool any = false;
        for (;;) {
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0) {
                any = true;
                for (ssize_t off = 0; off < n;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(buf + off);
                    if (e->mask & IN_IGNORED) dirs_.erase(e->wd);  // its directory is gone
                    off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                }
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            break;  // EAGAIN: all taken
        }
        return any;
    }

    // Watches exactly the nearest existing directory of every path; true
    // when that moved a watch.
    bool place() {
        bool moved = false;
        std::set<std::string> wanted;
        for (const std::string& p : paths_) wanted.insert(nearestDirectory(p));
        for (auto it = dirs_.begin(); it != dirs_.end();) {
            if (!wanted.count(it->second)) {
                ::inotify_rm_watch(fd_, it->first);
                it = dirs_.erase(it);
                moved = true;
            } else {
                ++it;
            }
        }
        for (const std::string& dir : wanted) {
            const int wd = ::inotify_add_watch(fd_, dir.c_str(), kWatchMask);
            if (wd >= 0 && !dirs_.count(wd)) {
                dirs_[wd] = dir;
                moved = true;
            }
        }
        return moved;
    }

    int fd_;
    std::vector<std::string> paths_;
    std::map<int, std::string> dirs_;  // watch descriptor -> directory
};

#endif

}  // namespace

std::unique_ptr<DeviceWatch> makeSystemDeviceWatch(const std::vector<std::string>& paths, std::string& why) {
#if defined(__linux__)
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        why = "inotify_init1: " + osErrorText(errno);
        return nullptr;
    }
    return std::make_unique<InotifyWatch>(fd, paths);
#else
    (void)paths;
    why = "this system has no inotify";
    return nullptr;
#endif
}

}  // namespace platform
