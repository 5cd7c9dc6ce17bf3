// The floor a write bench compares with: kt6143r-flash's own run (one port
// or a gang, the same arguments, the same report) over a heartbeat that
// never sleeps. It looks at the ports again and again, so it answers each
// acknowledgement as soon as this machine lets it, at the price of a whole
// core. A bench runs it beside the product over the same pseudo-terminals
// and radio, alternating with it, and judges the product's figure against
// this one's from the same run: what the machine's load costs both, the
// ratio cancels.
//
//   build/bench/floor_host --device LINK [--device LINK ...] --no-wait -q --report FILE
#include <poll.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "cli/flash.h"
#include "cli/gang.h"
#include "cli/options.h"
#include "platform/heartbeat.h"

namespace {

// A wait that never sleeps: it looks at the handles without waiting until
// one is ready, a wake came or the time is up.
class SpinningBackend final : public platform::WaitBackend {
public:
    Result wait(std::span<const platform::NativeHandle> handles, std::optional<std::uint32_t> timeoutMs,
                bool wakeable) override {
        fds_.clear();
        for (platform::NativeHandle h : handles) fds_.push_back(pollfd{static_cast<int>(h), POLLIN, 0});
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs.value_or(0));
        Result r;
        for (;;) {
            if (wakeable && woken_.exchange(false)) {
                r.woken = true;
                return r;
            }
            if (!fds_.empty() && ::poll(fds_.data(), fds_.size(), 0) > 0) {
                for (std::size_t i = 0; i < fds_.size(); ++i)
                    if (fds_[i].revents) r.ready |= std::uint64_t{1} << i;
                return r;
            }
            if (timeoutMs && std::chrono::steady_clock::now() >= end) {
                r.timedOut = true;
                return r;
            }
        }
    }
    void wake() override { woken_.store(true); }

private:
    std::vector<pollfd> fds_;
    std::atomic<bool> woken_{false};
};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const cli::ParseResult parsed = cli::parseArguments(args);
    if (parsed.action != cli::Action::Run) {
        std::cerr << "floor_host: " << (parsed.error.empty() ? "give the writer's arguments" : parsed.error) << "\n";
        return 2;
    }
    platform::Heartbeat spinning(std::make_unique<SpinningBackend>());
    cli::FlashIo io;
    io.out = &std::cout;
    io.err = &std::cerr;
    io.heartbeat = &spinning;
    return cli::isGang(parsed.options) ? cli::runGang(parsed.options, io) : cli::runFlash(parsed.options, io);
}
