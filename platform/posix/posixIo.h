// The operating-system calls beneath the termios serial device and the
// heartbeat's wait, gathered in one table so tests can put faults (EINTR,
// EAGAIN, short writes, a vanished device) exactly where they want them.
// realPosixIo() holds the real calls; a test copies it and replaces the
// entries it needs. Every entry follows its system call's contract: -1 with
// errno set on failure.
#pragma once

#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <memory>

#include "platform/heartbeat.h"
#include "platform/serialDevice.h"

namespace platform::posix {

using PollCall = std::function<int(pollfd* fds, nfds_t count, int timeoutMs)>;

struct PosixIo {
    std::function<int(const char* path, int flags)> open;
    std::function<int(int fd)> close;
    std::function<ssize_t(int fd, void* buf, std::size_t n)> read;
    std::function<ssize_t(int fd, const void* buf, std::size_t n)> write;
    PollCall poll;
    // ioctl with one pointer argument (all the requests used here take one).
    std::function<int(int fd, unsigned long request, void* arg)> ioctl;
    std::function<int(int fd, termios* t)> tcgetattr;
    std::function<int(int fd, int when, const termios* t)> tcsetattr;
    std::function<int(int fd, int queue)> tcflush;
    std::function<int(int fd, int operation)> flock;
    std::function<int(int fd, struct stat* st)> fstat;
};

// The real system calls.
const PosixIo& realPosixIo();

// The termios serial device on the calls in `io`.
std::unique_ptr<SerialDevice> makePosixSerialDevice(PosixIo io);

// The heartbeat's wait on `poll` (a test passes the same entry it gives the
// serial device).
std::unique_ptr<WaitBackend> makePosixWaitBackend(PollCall poll);

}  // namespace platform::posix
