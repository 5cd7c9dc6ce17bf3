// What a scripted run of the window (--shot, --auto-start, --quit-when)
// does after a tick, decided without a toolkit: each window reports what it
// shows and carries out the actions it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/options.h"

namespace ui {

class Script {
public:
    explicit Script(const Options& options);

    // True when the options ask for anything at all.
    bool active() const { return !shots_.empty() || autoStart_ || quitWhen_.has_value(); }

    // What the window shows after a tick.
    struct Seen {
        std::int32_t lastState = 0;  // the state whose progress line was rendered last
        std::int32_t state = 0;      // the engine's state now
        std::int32_t progress = 0;
    };
    // What to do now, in this order: take these pictures, press OK, quit.
    struct Actions {
        std::vector<Shot> shots;
        bool pressOk = false;
        bool quit = false;
    };
    // Each shot, the press and the quit are handed out once.
    Actions afterTick(const Seen& seen);

private:
    static bool reached(const When& w, const Seen& seen);

    std::vector<Shot> shots_;
    bool autoStart_;
    std::optional<When> quitWhen_;
};

}  // namespace ui
