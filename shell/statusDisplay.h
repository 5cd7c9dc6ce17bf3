// The status display without a toolkit: what one tick does to the engine and
// the log, how progress and error lines are rendered, and the OK and Cancel
// buttons. The window controller and the command-line writer both drive it,
// so both show the same log.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/portSurvey.h"
#include "seq/states.h"
#include "shell/events.h"
#include "shell/logView.h"
#include "shell/ports.h"

namespace text {
class TextStore;
}
namespace seq {
class Engine;
}

// The start-up text: the lines of Seq_Message_00 up to its "#" line, joined
// with CR LF, followed by two more CR LF.
std::string startupText(text::TextStore& text);

// The name of state `state` (the first piece of its tip line), "RomW_Data"
// for 33, for messages about a state.
std::string stateName(text::TextStore& text, std::int32_t state);

class StatusDisplay {
public:
    // onStateShown, onError, onCancelled and onConnectRetry are raised here.
    using Events = shell::Events;

    // `portNumber` gives the operator's current port (the environment's).
    StatusDisplay(seq::Engine& engine, text::TextStore& text, LogView& log,
                  std::function<std::int32_t()> portNumber, Events events = {});

    // Hands the port to an idle engine, steps it once and renders what
    // happened: an error reported (onError) then framed, or the progress
    // line of a new state (a write's states once each: another connect
    // attempt adds nothing to the log, and onStateShown does not come
    // again).
    void updateStatus();
    // Trims the log to at most 120 rows, ten rows a pass.
    void trimLog();
    // A line of the front end's own, put above the log's last line: that
    // line is the one the next progress text extends, so it stays last.
    void note(const std::string& line);
    // updateStatus() then trimLog(): the log half of one tick.
    void tick();

    // What error code 1..11 says: its text and box, and whether it ends
    // the program.
    shell::ErrorReport errorReport(std::int32_t code);

    // From now on a failed open (error 3) is explained below its frame in
    // the log by the paragraph of shell::explainOpenFailure(), which the
    // error's report also carries. `survey` must outlive the display.
    void explainOpenFailures(shell::PortPlan plan, const platform::PortSurvey& survey);

    // The OK and Cancel buttons.
    void startClicked();
    void cancelClicked();

    std::int32_t lastState() const { return lastState_; }
    // The application title (line 0 of Sys_AppTitle, read at construction).
    const std::string& title() const { return title_; }
    // True once an error line asked to end the program.
    bool exitRequested() const { return exitRequested_; }

private:
    void renderState(std::int32_t state);

    seq::Engine& engine_;
    text::TextStore& text_;
    LogView& log_;
    std::function<std::int32_t()> portNumber_;
    Events events_;
    std::int32_t lastState_ = seq::kStateCount;  // none shown yet
    std::bitset<seq::kStateCount> shownInWrite_;  // the states of this write rendered so far
    std::string title_;
    bool explain_ = false;
    shell::PortPlan plan_;
    const platform::PortSurvey* survey_ = nullptr;
    bool exitRequested_ = false;
};
