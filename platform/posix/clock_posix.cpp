#include "platform/tick.h"

#include <cerrno>
#include <ctime>

namespace platform {

namespace {

class MonotonicClock final : public Clock {
public:
    std::uint32_t now() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        const auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                        static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
        return static_cast<std::uint32_t>(ms);  // wraps modulo 2^32 by design
    }

    std::uint32_t nowMicros() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        const auto us = static_cast<std::uint64_t>(ts.tv_sec) * 1000000u +
                        static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
        return static_cast<std::uint32_t>(us);
    }

    void pause(std::uint32_t ms) override {
        timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
        // nanosleep writes the unslept time back into req, so after a signal the loop sleeps only
        // what is left.
        while (nanosleep(&req, &req) == -1 && errno == EINTR) {
        }
    }
};

}  // namespace

Clock& systemClock() {
    static MonotonicClock clock;
    return clock;
}

}  // namespace platform
