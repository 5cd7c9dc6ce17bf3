// The device watch on Linux: one inotify descriptor, readable when an entry
// is created, removed, renamed or has its mode or owner changed (udev gives
// a new device node its group just after the kernel made it) in a watched
// directory. Each path's directory is watched, or while it does not exist
// its nearest parent that does; after every batch of events the watches
// are placed again, so a directory that appears is watched from then on.
//
// inotify has per-user limits: instances (EMFILE from inotify_init1) and
// watches (ENOSPC from inotify_add_watch). A watch that cannot be had, or a
// directory it cannot watch, turns the slow look on; each look tries the
// system again, and once every directory is watched the look stops.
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
#include "platform/posix/inotifyCalls.h"

namespace platform::posix {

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
    InotifyWatch(std::vector<std::string> paths, InotifyCalls calls) : paths_(std::move(paths)), calls_(std::move(calls)) {
        open();
        if (fd_ >= 0) place();
    }
    ~InotifyWatch() override {
        if (fd_ >= 0) ::close(fd_);
    }
    InotifyWatch(const InotifyWatch&) = delete;
    InotifyWatch& operator=(const InotifyWatch&) = delete;

    InputWait prepareWait() override {
        InputWait w;
        w.handle = fd_ >= 0 ? fd_ : kNoHandle;  // what is watched still wakes at once
        w.dueTick = slow_.dueTick();
        return w;
    }

    bool takeChanges() override {
        const bool looked = slow_.due();
        if (looked) {
            // The system may give the watch back now.
            if (fd_ < 0) open();
            if (fd_ >= 0) place();
        }
        if (!drain()) return looked;
        // Moving a watch queues an event of its own (the old one's end):
        // that is taken too, as it says nothing about the devices.
        for (int round = 0; round < 4 && place(); ++round) drain();
        return true;
    }

    std::string slowLook() const override { return slow_.why(); }

private:
    void open() {
        fd_ = calls_.init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0) slow_.start("inotify_init1: " + osErrorText(errno));
    }

    // True when there was anything to take.
    bool drain() {
        if (fd_ < 0) return false;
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
    // when that moved a watch. A directory the system will not watch turns
    // the slow look on; all of them watched turn it off.
    bool place() {
        bool moved = false;
        std::set<std::string> wanted;
        for (const std::string& p : paths_) wanted.insert(nearestDirectory(p));
        for (auto it = dirs_.begin(); it != dirs_.end();) {
            if (!wanted.count(it->second)) {
                calls_.rmWatch(fd_, it->first);
                it = dirs_.erase(it);
                moved = true;
            } else {
                ++it;
            }
        }
        std::string refused;
        for (const std::string& dir : wanted) {
            const int wd = calls_.addWatch(fd_, dir.c_str(), kWatchMask);
            if (wd < 0) {
                // Gone meanwhile: its parent's watch tells of that, and the
                // watch moves up then.
                if (errno != ENOENT && refused.empty()) refused = "inotify_add_watch " + dir + ": " + osErrorText(errno);
                continue;
            }
            if (!dirs_.count(wd)) {
                dirs_[wd] = dir;
                moved = true;
            }
        }
        if (refused.empty())
            slow_.stop();
        else
            slow_.start(refused);
        return moved;
    }

    std::vector<std::string> paths_;
    InotifyCalls calls_;
    int fd_ = -1;
    std::map<int, std::string> dirs_;  // watch descriptor -> directory
    SlowLook slow_;
};

#endif

}  // namespace

const InotifyCalls& realInotifyCalls() {
#if defined(__linux__)
    static const InotifyCalls calls{
        [](int flags) { return ::inotify_init1(flags); },
        [](int fd, const char* path, std::uint32_t mask) { return ::inotify_add_watch(fd, path, mask); },
        [](int fd, int wd) { return ::inotify_rm_watch(fd, wd); },
    };
#else
    static const InotifyCalls calls{};
#endif
    return calls;
}

std::unique_ptr<DeviceWatch> makeInotifyDeviceWatch(const std::vector<std::string>& paths, InotifyCalls calls,
                                                    std::string& why) {
#if defined(__linux__)
    auto watch = std::make_unique<InotifyWatch>(paths, std::move(calls));
#else
    (void)paths;
    (void)calls;
    auto watch = makeLookingWatch("this system has no inotify");
#endif
    why = watch->slowLook();
    return watch;
}

}  // namespace platform::posix

namespace platform {

std::unique_ptr<DeviceWatch> makeSystemDeviceWatch(const std::vector<std::string>& paths, std::string& why) {
    return posix::makeInotifyDeviceWatch(paths, posix::realInotifyCalls(), why);
}

}  // namespace platform
