#include "app/stopPoke.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include <QSocketNotifier>

#include "ui/tickLoop.h"

namespace app {

namespace {

std::atomic<int> g_pokeFd{-1};

// From a signal handler: a write and nothing else.
void poke() {
    const char byte = 1;
    if (const int fd = g_pokeFd.load(); fd >= 0) {
        const ssize_t n = ::write(fd, &byte, 1);
        (void)n;  // a full pipe has a poke in it already
    }
}

}  // namespace

StopPoke::StopPoke() {
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        fds_[0] = fds_[1] = -1;
        return;  // the tick thread still sees the request between ticks
    }
    notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [fd = fds_[0]] {
        char buf[64];
        while (::read(fd, buf, sizeof buf) > 0) {
        }
        ui::serveStopRequest();
    });
    g_pokeFd.store(fds_[1]);
    ui::pokeOnStopRequest(poke);
}

StopPoke::~StopPoke() {
    ui::pokeOnStopRequest(nullptr);
    g_pokeFd.store(-1);
    notifier_.reset();
    for (int fd : fds_)
        if (fd >= 0) ::close(fd);
}

}  // namespace app
