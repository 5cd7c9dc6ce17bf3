// The radio's modem lines: RTS holds the microcontroller in reset, DTR
// selects the boot loader while reset is held. The loader starts only when
// reset is released with boot mode selected, and normal operation returns
// when reset is released with DTR off; any other order confuses the radio
// until such a reset.
#include "sim/radioImpl.h"

namespace sim {

std::string Radio::Impl::linesText(bool rts, bool dtr) {
    return std::string("RTS ") + (rts ? "on" : "off") + ", DTR " + (dtr ? "on" : "off");
}

void Radio::Impl::onLines(bool newRts, bool newDtr, std::uint64_t t) {
    if (newRts == rts && newDtr == dtr) return;
    ensureUnit(t);
    const bool both = newRts != rts && newDtr != dtr;
    const bool wasRts = rts, wasDtr = dtr;
    rts = newRts;
    dtr = newDtr;
    note(EventKind::Lines, linesText(rts, dtr), t);
    if (!options.checkLines) return;

    auto outOfOrder = [&](const std::string& what) {
        violation(t, "line step out of order: " + what + " (was " + linesText(wasRts, wasDtr) + ")", "lines");
        lineState = LineState::Confused;
    };
    auto toNormal = [&](const std::string& why) {
        note(EventKind::Loader, "reset released with DTR off: normal operation", t);
        endUnit(t, why);
    };
    if (both && lineState != LineState::Confused) {
        outOfOrder("RTS and DTR changed in one step");
        return;
    }
    switch (lineState) {
        case LineState::Running:
            if (rts) {
                lineState = LineState::ResetHeld;
                note(EventKind::Loader, "held in reset", t);
            } else {
                outOfOrder("DTR changed without reset held");
            }
            break;
        case LineState::ResetHeld:
            if (dtr) {
                lineState = LineState::ResetBootSel;
                note(EventKind::Loader, "boot mode selected", t);
            } else {
                lineState = LineState::Running;
                toNormal("reset without boot mode");
            }
            break;
        case LineState::ResetBootSel:
            if (!rts) {
                lineState = LineState::Loader;
                startLoader(t);
            } else {
                lineState = LineState::ResetHeld;  // boot mode deselected again
            }
            break;
        case LineState::Loader:
            if (rts && !dtr) {
                lineState = LineState::Releasing;
                note(EventKind::Loader, "held in reset for release", t);
            } else if (!rts && wasRts) {
                outOfOrder("RTS off while the loader runs");
            }
            // RTS on with DTR on is how the host keeps the lines through
            // the write; DTR off with reset released changes nothing.
            break;
        case LineState::Releasing:
            if (!rts) {
                toNormal(phase == Phase::Done ? "released" : "released before completion");
            } else {
                outOfOrder("DTR on again during release");
            }
            break;
        case LineState::Confused:
            if (!rts && !dtr) toNormal("reset after an out-of-order step");
            break;
    }
}

}  // namespace sim
