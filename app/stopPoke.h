// Stop requests heard on the user-interface thread at once, even inside the
// loop of a box that a tick holds open (the tick thread, which would see the
// request next, waits for that tick): the request writes a byte into a pipe
// that a socket notifier of this thread watches, and the notifier serves it
// (ui::serveStopRequest). One at a time; it lives as long as the
// application object's loop may run.
#pragma once

#include <memory>

class QSocketNotifier;

namespace app {

class StopPoke {
public:
    StopPoke();
    ~StopPoke();
    StopPoke(const StopPoke&) = delete;
    StopPoke& operator=(const StopPoke&) = delete;

private:
    int fds_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace app
