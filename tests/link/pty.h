// A pseudo-terminal pair for tests that need a real tty beneath the serial
// device. The master side stands in for the radio end of the cable.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

struct Pty {
    int master = -1;
    std::string slave;

    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        if (const char* name = ptsname(master)) slave = name;
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() { closeMaster(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool ok() const { return master >= 0 && !slave.empty(); }

    void closeMaster() {
        if (master >= 0) ::close(master);
        master = -1;
    }

    void send(const std::vector<std::uint8_t>& bytes) const {
        (void)!::write(master, bytes.data(), bytes.size());
    }

    // Reads from the master until `n` bytes came or about `maxMs` passed.
    std::vector<std::uint8_t> receive(std::size_t n, int maxMs = 1000) const {
        std::vector<std::uint8_t> got;
        for (int i = 0; i < maxMs && got.size() < n; ++i) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 1) <= 0) continue;
            std::uint8_t buf[4096];
            const ssize_t r = ::read(master, buf, sizeof buf);
            if (r > 0) got.insert(got.end(), buf, buf + r);
        }
        return got;
    }
};

// Waits up to about a second of real time for `done`, checking every ms.
inline bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}
