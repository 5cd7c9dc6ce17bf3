// What the writer tells its front end, as named values. The status display
// raises the first six as it renders a tick; the writer adds the unit
// written and the change of the next tick. One struct for both, so a front
// end and a test hear the same names wherever they listen.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "seq/states.h"

namespace shell {

struct Events {
    // The progress line of a newly entered state has been rendered.
    std::function<void(seq::State)> onStateShown;
    // An error was reported (box closed, frame written); not for an error
    // text that ends the program.
    std::function<void(seq::Error, const std::string& text)> onError;
    // A cancel note was written.
    std::function<void()> onCancelled;
    // The radio said nothing at all and the engine begins connect attempt
    // `attempt` (2, 3, ...); the log stays as it is.
    std::function<void(std::int32_t attempt)> onConnectRetry;
    // An error text asked to end the program ("%F"), after its box; the log
    // is as it was.
    std::function<void()> onExitRequested;
    // A failed open has been explained below its frame; the same lines,
    // for standard error and the trace. Before onError.
    std::function<void(const std::vector<std::string>& lines)> onOpenFailureExplained;
    // A unit's completion line has been rendered; `unit` is the number it
    // shows (1..999999). The writer's.
    std::function<void(std::int32_t unit)> onUnitWritten;
    // What the next tick would do has changed outside a tick (OK, Cancel,
    // a port chosen): a front end that sleeps between ticks wakes for it.
    // The writer's.
    std::function<void()> onNextTickChanged;
};

}  // namespace shell
