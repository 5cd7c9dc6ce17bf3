// The writer: what every front end (the Qt window, the command-line writer,
// a Win32 window) needs beneath its drawing, wired once. It owns the
// sequence engine with its port opener and the status display over the
// front end's log view; the front end ticks it whenever tickNeed() says,
// forwards its OK and Cancel buttons, reads what it shows through the
// writer, and hears what happened as named values (shell/events.h): a
// state shown, a unit written, an error (once, with its box and whether it
// ends the program), a cancel. No toolkit, no box and no printing here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/portOpener.h"
#include "platform/heartbeat.h"
#include "platform/portSurvey.h"
#include "platform/serialDevice.h"
#include "seq/failure.h"
#include "seq/states.h"
#include "seq/storedImage.h"
#include "shell/events.h"
#include "shell/logView.h"
#include "shell/ports.h"

namespace text {
class TextStore;
}
namespace seq {
class Engine;
}
class StatusDisplay;

namespace platform {
class TimerHost;
}

namespace shell {

class Writer {
public:
    using Events = shell::Events;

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
        // Boot sequences a write may run while the radio says nothing at
        // all (seq::Engine::setConnectAttempts): 0 no limit, 1 just one.
        std::int32_t connectAttempts = 1;
        // The drain of states 13 and 15 over the engine's steps instead of
        // one pause that holds the thread: for several writers on one
        // thread (seq::Engine::setDrainInSteps).
        bool drainInSteps = false;
        // Lines for the log below the start-up text: what the front end
        // found wrong while it started (a port setting it could not use).
        std::vector<std::string> notes;
    };

    // Writes the start-up text into `log` and makes the engine (state 1).
    // `text` and `log` must outlive the writer.
    Writer(text::TextStore& text, LogView& log, Setup setup, Events events = {});
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // One tick: the port to an idle engine, one step, the log brought up to
    // date, and the events that follow from it. updateStatus() then
    // trimLog(); a window refreshes its controls between the two.
    void tick();
    void updateStatus();
    void trimLog();
    // The OK and Cancel buttons: start in Ready, cancel during a write.
    void startClicked();
    void cancelClicked();
    // The operator chose a port (or may have, in the port dialog); an idle
    // engine is given it on the next tick.
    void portChosen();
    // After an outcome or a stop, in place of a tick: one step towards
    // Ready with nothing shown (no line, no box); an error on the way is
    // dropped. Nothing once restingInReady().
    void stepTowardsReady();
    // For the end of a program: lines off and port closed if the port is
    // open, so no radio stays in boot mode.
    void release();
    // A line of the front end's own in the log (what went wrong beside the
    // write, such as a trace that could not be written), above the line
    // that the progress is still writing.
    void note(const std::string& line);

    // What a front end shows and decides on.
    seq::State state() const;
    // The state whose lines the log shows last (seq::kStateCount: none yet).
    std::int32_t lastState() const;
    std::int32_t progress() const;  // 0..seq::kProgressFull
    bool canStart() const;
    bool canCancel() const;
    // In Ready with the port closed: lines off, nothing under way.
    bool restingInReady() const;
    // What the next tick waits for (seq::Engine::tickNeed).
    platform::TickNeed tickNeed();
    std::int32_t unitCount() const;  // radios written; the log numbers the next one more
    std::int32_t blocksAcked() const;
    std::int32_t blocksToSend() const;  // 0 until the block loop has counted them
    // Boot sequences the current (or last) write has begun (0 until the
    // port opened; seq::Engine::connectAttempts).
    std::int32_t connectAttempts() const;
    // Why the last write failed (seq/failure.h).
    const seq::Failure& failure() const;
    // What a written unit met after its last frame (seq::Engine::lateFailure).
    const seq::Failure& lateFailure() const;
    // The port: the number the engine was given, the device it opened, and
    // the cause of its last failed call.
    std::int32_t portNumber() const;
    const std::string& devicePath() const;
    const platform::SerialStatus& portError() const;
    // The application title (line 0 of Sys_AppTitle).
    const std::string& title() const;

    // Read only, for tests and benchmarks that watch the engine.
    const seq::Engine& engine() const { return *engine_; }

private:
    void nextTickChanged();

    Events events_;
    std::unique_ptr<seq::Engine> engine_;
    std::unique_ptr<StatusDisplay> display_;
};

}  // namespace shell
