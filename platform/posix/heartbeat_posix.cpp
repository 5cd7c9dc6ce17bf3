// The heartbeat's wait on POSIX: one poll() over a wake descriptor (an
// eventfd on Linux, a self-pipe elsewhere) and the caller's descriptors,
// with the time limit as its timeout. A signal that interrupts the poll
// restarts it with the time that is left; a signal handler that wants the
// wait to end calls wake(), which only writes to the wake descriptor and is
// therefore async-signal-safe.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/eventfd.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>

#include "platform/heartbeat.h"
#include "platform/posix/posixIo.h"

namespace platform::posix {

namespace {

constexpr short kReadyEvents = POLLIN | POLLHUP | POLLERR | POLLNVAL;

void napMs(std::uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

class PollBackend final : public WaitBackend {
public:
    explicit PollBackend(PollCall poll) : poll_(std::move(poll)) {
#if defined(__linux__)
        wakeRead_ = wakeWrite_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
#else
        int p[2];
        if (::pipe(p) == 0) {
            for (int fd : p) {
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            }
            wakeRead_ = p[0];
            wakeWrite_ = p[1];
        }
#endif
    }

    ~PollBackend() override {
        if (wakeRead_ >= 0) ::close(wakeRead_);
        if (wakeWrite_ >= 0 && wakeWrite_ != wakeRead_) ::close(wakeWrite_);
    }

    Result wait(std::span<const NativeHandle> handles, std::optional<std::uint32_t> timeoutMs,
                bool wakeable) override {
        std::array<pollfd, kMaxWaitHandles + 1> fds{};
        nfds_t n = 0;
        const bool watchWake = wakeable && wakeRead_ >= 0;
        if (watchWake) fds[n++] = pollfd{wakeRead_, POLLIN, 0};
        const nfds_t first = n;
        for (NativeHandle h : handles.first(std::min(handles.size(), kMaxWaitHandles)))
            fds[n++] = pollfd{static_cast<int>(h), POLLIN, 0};
        Result out;
        if (n == 0 && !timeoutMs) {
            // Only a wake could end it, and there is no wake descriptor (the
            // system had none to give): look again every tick instead.
            napMs(kMinTickMs);
            out.timedOut = true;
            return out;
        }

        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs.value_or(0));
        for (;;) {
            int timeout = -1;
            if (timeoutMs) {
                const auto leftUs =
                    std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
                // Rounded up: a poll that ends early would only be repeated.
                timeout = leftUs <= 0 ? 0 : static_cast<int>(std::min<long long>((leftUs + 999) / 1000, INT_MAX));
            }
            const int r = poll_(fds.data(), n, timeout);
            if (r > 0) {
                if (watchWake && (fds[0].revents & kReadyEvents)) {
                    drainWake();
                    out.woken = true;
                }
                for (nfds_t k = first; k < n; ++k)
                    if (fds[k].revents & kReadyEvents) out.ready |= std::uint64_t{1} << (k - first);
                return out;
            }
            if (r == 0) {
                if (timeout != 0 && Clock::now() < deadline) continue;  // woke a little early
                out.timedOut = true;
                return out;
            }
            if (errno == EINTR) continue;
            // poll() itself failed: rest a tick rather than spin.
            napMs(std::min(timeoutMs.value_or(kMinTickMs), kMinTickMs));
            out.timedOut = true;
            return out;
        }
    }

    void wake() override {
        if (wakeWrite_ < 0) return;
        // Full (a wake pending already) is as good as written.
#if defined(__linux__)
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t w = ::write(wakeWrite_, &one, sizeof one);
#else
        const char one = 1;
        [[maybe_unused]] const ssize_t w = ::write(wakeWrite_, &one, 1);
#endif
    }

private:
    void drainWake() {
        std::uint64_t buf[8];
        while (::read(wakeRead_, buf, sizeof buf) > 0) {
        }
    }

    PollCall poll_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
};

}  // namespace

std::unique_ptr<WaitBackend> makePosixWaitBackend(PollCall poll) {
    return std::make_unique<PollBackend>(std::move(poll));
}

}  // namespace platform::posix

namespace platform {

std::unique_ptr<WaitBackend> makeSystemWaitBackend() { return posix::makePosixWaitBackend(posix::realPosixIo().poll); }

}  // namespace platform
