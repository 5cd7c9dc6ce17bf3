// What the writer tells its front end, as named values. The status display
// raises the first four as it renders a tick; the writer adds the unit
// written, the change of the next tick and the check of the built-in image.
// One struct for both, so a front end and a test hear the same names
// wherever they listen.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/messageBox.h"
#include "seq/states.h"

namespace shell {

// An error, told once, with all a front end may show of it.
struct ErrorReport {
    // The engine's error; None for the check of the built-in image, after
    // which the process aborts as soon as the report returns.
    seq::Error code = seq::Error::None;
    // The box a window shows for it: the error text (CR LF between its
    // lines) under the application's title.
    platform::MessageBoxRequest box;
    // The text asked to end the program ("%F"): the log stays as it was.
    bool endsProgram = false;
    // A failed open's explanation (shell/portAdvice.h), which goes below
    // the frame; for standard error and the trace. Empty for other errors.
    std::vector<std::string> explanation;
};

struct Events {
    // The progress line of a newly entered state has been rendered.
    std::function<void(seq::State)> onStateShown;
    // An error, inside the tick that met it and before the log frames it:
    // a window shows its box here and returns once it is closed, so nothing
    // steps while it is open and the frame follows the box. A front end
    // without boxes (the command line, the gang window) shows none.
    std::function<void(const ErrorReport&)> onError;
    // A cancel note was written.
    std::function<void()> onCancelled;
    // The radio said nothing at all and the engine begins connect attempt
    // `attempt` (2, 3, ...); the log stays as it is.
    std::function<void(std::int32_t attempt)> onConnectRetry;
    // A unit's completion line has been rendered; `unit` is the number it
    // shows (1..999999). The writer's.
    std::function<void(std::int32_t unit)> onUnitWritten;
    // What the next tick would do has changed outside a tick (OK, Cancel,
    // a port chosen): a front end that sleeps between ticks wakes for it.
    // The writer's.
    std::function<void()> onNextTickChanged;
};

}  // namespace shell
