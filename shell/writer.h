// The writer: what every front end (the Qt window, the command-line writer,
// a Win32 window) needs beneath its drawing, wired once. It owns the
// sequence engine with its port opener and the status display over the
// front end's log view; the front end calls tick() about once a
// millisecond, forwards its OK and Cancel buttons, and hears what happened
// as named values: a state shown, a unit written, an error, a cancel, a
// request to end the program. No toolkit and no printing here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/portOpener.h"
#include "platform/port_survey.h"
#include "seq/states.h"
#include "seq/storedImage.h"
#include "shell/logView.h"
#include "shell/ports.h"

class clsGTex;
class clsMainSeq;
class StatusDisplay;

namespace platform {
class TimerHost;
}

namespace shell {

class Writer {
public:
    struct Events {
        // The progress line of a newly entered state has been rendered.
        std::function<void(seq::State)> onStateShown;
        // A unit's completion line has been rendered; `unit` is the number
        // it shows (1..999999).
        std::function<void(std::int32_t unit)> onUnitWritten;
        // An error was reported (box closed, frame written); not for an
        // error text that ends the program.
        std::function<void(seq::Error, const std::string& text)> onError;
        // A cancel note was written.
        std::function<void()> onCancelled;
        // An error text asked to end the program; the log is as it was.
        std::function<void()> onExitRequested;
        // A failed open has been explained below its frame (see
        // Setup::portSurvey); the same lines, for standard error and the
        // trace. Before onError.
        std::function<void(const std::vector<std::string>& lines)> onOpenFailureExplained;
        // What the next tick would do has changed outside a tick (OK,
        // Cancel, a port chosen): a front end that sleeps between ticks
        // wakes for it.
        std::function<void()> onNextTickChanged;
    };

    struct Setup {
        // Where port numbers lead (makePortOpener); empty: nothing opens.
        PortOpener ports;
        // The operator's current port, read while the engine is idle.
        std::function<std::int32_t()> portNumber;
        // The engine link's timer host; null: the platform default.
        platform::TimerHost* timerHost = nullptr;
        // The image state 2 loads.
        StoredImage image = builtInImage();
        // With a survey, a failed open is explained in the log below its
        // frame (shell/portAdvice.h): where `portPlan` leads the number and
        // what the survey finds. The survey must outlive the writer; null:
        // no explanation.
        PortPlan portPlan;
        const platform::PortSurvey* portSurvey = nullptr;
        // Lines for the log below the start-up text: what the front end
        // found wrong while it started (a port setting it could not use).
        std::vector<std::string> notes;
    };

    // Writes the start-up text into `log` and makes the engine (state 1).
    // `text` and `log` must outlive the writer.
    Writer(clsGTex& text, LogView& log, Setup setup, Events events = {});
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // One tick: the port to an idle engine, one step, the log brought up to
    // date, and the events that follow from it.
    void tick();
    // The OK and Cancel buttons: start in Ready, cancel during a write.
    void startClicked();
    void cancelClicked();
    // The operator chose a port (or may have, in the port dialog); an idle
    // engine is given it on the next tick.
    void portChosen();
    // A line of the front end's own in the log (what went wrong beside the
    // write, such as a trace that could not be written), above the line
    // that the progress is still writing.
    void note(const std::string& line);

    clsMainSeq& engine() { return *engine_; }
    const clsMainSeq& engine() const { return *engine_; }
    StatusDisplay& display() { return *display_; }
    const StatusDisplay& display() const { return *display_; }

private:
    void nextTickChanged();

    Events events_;
    std::unique_ptr<clsMainSeq> engine_;
    std::unique_ptr<StatusDisplay> display_;
};

}  // namespace shell
