// The window controller: everything the main window does that is not
// drawing, for every toolkit. A window builds its controls, implements the
// small passive FormView below and forwards its input here; the controller
// owns the writer (engine, ports, status display) and tells the view what to
// show.
//
// One tick: the status display steps the engine and writes the log, the log
// is trimmed, then the bar, the title, the check mark of the current port
// and the OK and Cancel buttons are brought up to date. The controller keeps
// what it last wrote to each and writes only what changed, since ticks may
// come a millisecond apart. A tick never runs inside another (a nested
// hand-over from the error box of a tick) nor once the window is closing.
//
// Ending (Exit, the close box, an error text that asks for it, a scripted
// run): requestQuit() marks the window closing and asks the view to leave
// every event loop. From then on ticks do nothing and need nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/portOpener.h"
#include "platform/heartbeat.h"
#include "platform/messageBox.h"
#include "platform/portSurvey.h"
#include "shell/logView.h"
#include "shell/portArrival.h"
#include "shell/ports.h"
#include "shell/unitReport.h"
#include "ui/options.h"
#include "ui/script.h"

namespace shell {
class Environment;
}
namespace text {
class TextStore;
}
namespace seq {
class Engine;
}

namespace platform {
class TimerHost;
}

namespace shell {
class StationRecord;
class UnitLedger;
class Writer;
}

namespace ui {

// The COM Port menu in the text's menu list: items 4..7 are COM 1 to COM 4
// of the port range, item 8 is "More...", which opens the port dialog.
inline constexpr int kFirstComItem = 4;
inline constexpr int kComItemCount = 4;
inline constexpr int kMoreItem = kFirstComItem + kComItemCount;
constexpr bool isPortItem(int item) { return item >= kFirstComItem && item <= kMoreItem; }

// The menu item (4..8) that carries the check mark for `port`; -1 for a
// port below 1, which marks none. "More..." stands for every port past 4.
int checkedPortItem(std::int32_t port);

// The window title for a progress of 0..seq::kProgressFull: the
// application's title, after "NNN% - " once the bar has moved.
std::string titleFor(const std::string& appTitle, std::int32_t progress);

// The numbers of the built-in text that a window is built from.
struct FormNumbers {
    std::int32_t width = 0;  // outer size, frame and menu bar included (96-dpi pixels)
    std::int32_t height = 0;
    std::int32_t charSet = 0;
    std::int32_t fontSize = 0;  // points
    std::string faceName;
};
// Every number read before anything of the window exists; nothing, with
// `error` set to the standard box's text, when one does not convert.
std::optional<FormNumbers> readFormNumbers(text::TextStore& text, std::string& error);

enum class FormButton { Start, Cancel };

// What a toolkit's window does for the controller. Only drawing, boxes and
// loops: no decision is taken here.
class FormView {
public:
    virtual ~FormView() = default;

    virtual void setBar(std::int32_t progress) = 0;
    virtual void setTitle(const std::string& title) = 0;  // also the task bar's text
    virtual void enableButton(FormButton button, bool enabled) = 0;
    // Check mark of COM menu item `item` (isPortItem).
    virtual void checkItem(int item, bool checked) = 0;
    // Tooltip of COM menu item `item`; `absent`: its device is not there.
    virtual void setItemTip(int item, const std::string& tip, bool absent) = 0;
    // A modal box of the controller's (an engine error inside a tick, the
    // port dialog's range error), owned as `box.owner` says; returns once
    // it has been closed.
    virtual void showBox(const platform::MessageBoxRequest& box) = 0;
    // Builds the port dialog and runs it modally; it calls
    // Form::portDialogLine and Form::portDialogOk.
    virtual void runPortDialog() = 0;
    // Leaves every running event loop (an open box's included) and stops
    // the tick thread after the tick that runs; safe from inside a tick.
    virtual void quit() = 0;
    // Closes every box of the program's own that is open now (a tick's error
    // box, the port dialog's range box), as its OK would: a stop request.
    // The box's call returns once the toolkit's loop has seen it closed.
    virtual void closeBoxes() {}
    // Ends the tick thread's sleep: the next tick comes at once.
    virtual void wake() = 0;

    // The port dialog, while it runs: ask Form::portDialogLine again for
    // what its field holds (a device came or went).
    virtual void refreshPortDialogLine() {}

    // Scripted runs: a picture of the window (or of the port dialog, opened
    // for it and closed again); false when it could not be saved.
    virtual bool savePicture(const Shot& shot) = 0;
    // False while pictures would not show the window's final size yet.
    virtual bool readyForPictures() const { return true; }
};

// What a window program gives its controller.
struct FormSetup {
    // The engine's timer host; null: the platform default.
    platform::TimerHost* timerHost = nullptr;
    // Where port numbers lead; empty: mapped through the settings file
    // ("sim" there is the simulated radio).
    PortOpener portOpener;
    // What the opener was made from (--simulate, the fault rows), for what
    // the window says about the numbers; its settings path is always the
    // environment's.
    shell::PortPlan portPlan;
    // What the machine holds; null: the system's own survey.
    const platform::PortSurvey* portSurvey = nullptr;
    // Also gets the paragraph that explains a failed open (standard error,
    // the trace); empty: the log alone.
    std::function<void(const std::vector<std::string>&)> onOpenFailureNote;
    // Watches where the COM entries' devices would appear, so the menu's
    // tips and the dialog's device line follow cables plugged in and
    // pulled; empty: the system's own watch.
    shell::DeviceWatchMaker deviceWatch;
    // Where the program's own notes for the log arrive while the window is
    // up (a trace that could not be written): the controller fills it in
    // for its lifetime and empties it when it goes; null: none come.
    std::shared_ptr<std::function<void(const std::string& line)>> logNotes;
    // A stop request from outside (its signal number, 0: none), looked at
    // every tick: a running write is cancelled as the Cancel button does,
    // and back in Ready the window ends as Exit does; the unit's trace
    // closes with its END line. Once one has come no box opens, and the
    // toolkit's poke (ui::serveStopRequest) closes an open one at once.
    // Empty: none come.
    std::function<int()> stopRequested;
    // How many stop requests have come: a second one while the first is
    // served ends the window at once (port released, END line, no waiting
    // for Ready). Empty: one at most.
    std::function<int()> stopRequestCount;
    // Writes a line of the window's own into the trace; empty: no trace.
    std::function<void(const std::string&)> traceNote;
    // The station record every unit's line goes to, and a failed unit's
    // record (shell/stationRecord.h); null: none kept. It must outlive the
    // controller.
    shell::StationRecord* station = nullptr;
    // What wrote the units: version, host, program.
    shell::Provenance provenance;
    // Hands-free (either set): after a written unit the next starts by
    // itself, its boot sequence run up to `connectAttempts` times while the
    // radio says nothing (0: no limit, unset: once), after the port's
    // device is there when `waitForPort`. Cancel and Exit end it.
    std::optional<std::int32_t> connectAttempts;
    bool waitForPort = false;
    bool handsFree() const { return connectAttempts.has_value() || waitForPort; }
};

class Form {
public:
    // Writes the start-up text into `log` and makes the engine. `view`,
    // `log`, `env` and `text` must outlive the controller. The view's
    // controls are assumed to show a bar at 0, the application's title, both
    // buttons enabled and no check mark.
    Form(FormView& view, LogView& log, shell::Environment& env, text::TextStore& text, FormSetup setup);
    ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    // One tick: engine step, log, bar, title, check marks, buttons; then a
    // scripted run's actions and the after-tick hook.
    void tick();
    // What the tick after this one waits for: the engine's need, and the
    // serial devices coming and going; nothing once closing.
    platform::TickNeed tickNeed();

    // The buttons. OK and Cancel act only where they may.
    void startClicked();
    void cancelClicked();
    void exitClicked() { requestQuit(); }
    // Enter is OK and Esc is Cancel wherever the focus is, as long as the
    // button is enabled as shown.
    void enterPressed();
    void escapePressed();
    // The close box, Exit, or an error text that ends the program.
    void requestQuit();
    // A stop request, served on the user-interface thread as it comes, a
    // tick's box open or not: closes the program's open boxes, and ends
    // the window at once for a second request.
    void serveStopRequest();
    // Ends the window now (a second stop request; the session ending): the
    // boxes closed, a running write given up (lines off, port closed), the
    // trace's END line, the loop left.
    void stopNow();
    bool closing() const { return closing_; }
    // The window is going without a request (its destructor): from now on
    // ticks do nothing, and the view is not asked to quit.
    void stopTicks() { closing_ = true; }

    // A COM menu item was chosen: COM 1..4 take the port only while the
    // engine is idle; "More..." runs the port dialog in any state. The check
    // marks are written anew afterwards, whatever the toolkit did to them.
    void portItemChosen(int item);
    // The COM items' tooltips (the device behind each, as the machine is
    // now), written to the view; run whenever the menu opens, and by the
    // tick after a device came or went (with the open dialog's line).
    void refreshPortTips();

    // The port dialog: the text its field starts with, the device line for
    // what is typed, and OK: a number in range is stored (true: close the
    // dialog), otherwise the range box is shown through the view (false:
    // the dialog stays, focus back in the field).
    std::string portDialogText();
    std::string portDialogLine(const std::string& typed);
    bool portDialogOk(const std::string& typed);

    // A scripted run (--shot, --auto-start, --quit-when), watched after
    // each tick; the pictures that could not be saved.
    void setScript(const Options& options);
    const std::vector<std::string>& pictureFailures() const { return pictureFailures_; }
    // Called after every tick that ran, not once closing.
    void setAfterTick(std::function<void()> hook) { afterTick_ = std::move(hook); }

    shell::Writer& writer() { return *writer_; }
    // Read only, for tests that watch the engine.
    const seq::Engine& engine() const;
    // The state whose progress line was rendered last.
    std::int32_t lastState() const;
    // The application's title (the text's Sys_AppTitle).
    const std::string& title() const { return title_; }

private:
    struct Shown {
        std::int32_t bar = 0;
        std::string title;
        bool startEnabled = true;
        bool cancelEnabled = true;
        std::array<bool, kComItemCount + 1> checked{};
    };

    void refresh();
    void refreshChecks(bool force);
    // Watches the places of the COM entries' devices and the chosen port's
    // (made again when those paths change).
    void watchDevices();
    // Says once in the log that the device watch only looks once a second.
    void sayIfSlowLook();
    void handleStopRequest();
    // A unit's outcome: its trace's END line, and for the station record
    // its line (the failure record's line follows the error's frame and a
    // failed open's paragraph in the log).
    void unitEnded(const char* result, std::int32_t code, const char* cancelCause = nullptr);
    // The END line into the trace; called once the unit's port has closed.
    void writeEndNote();
    void sayStationFailure();
    // Hands-free: starts the next unit once the last written one rests in
    // Ready (and its device is there, when waited for).
    void startNextIfDue();
    bool stopRequested() const { return setup_.stopRequested && setup_.stopRequested() != 0; }
    shell::PortPlan portPlan() const;
    const platform::PortSurvey& portSurvey() const;

    FormView& view_;
    shell::Environment& env_;
    text::TextStore& text_;
    FormSetup setup_;
    std::string title_;
    std::unique_ptr<shell::UnitLedger> ledger_;  // outlives the writer, whose devices it meters
    std::unique_ptr<shell::Writer> writer_;
    std::int32_t cancelState_ = 0;  // the state a cancel stopped
    std::vector<std::string> pendingNotes_;  // for the log once the tick has framed the error
    Shown shown_;
    bool inTick_ = false;
    bool closing_ = false;
    bool stopping_ = false;
    std::string endNote_;  // the last unit's END line, for the trace once its port has closed
    std::optional<Script> script_;
    std::vector<std::string> pictureFailures_;
    std::function<void()> afterTick_;
    std::unique_ptr<platform::DeviceWatch> devices_;
    std::vector<std::string> watchedPaths_;
    bool slowLookSaid_ = false;  // the watch fell back to looking, and the log has said so
    bool inPortDialog_ = false;
    bool nextDue_ = false;  // hands-free: a unit was written, the next starts once at rest
};

}  // namespace ui
