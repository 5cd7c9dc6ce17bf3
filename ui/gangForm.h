// The window's gang form: several radios at once, one row per port, for
// every toolkit. The controller owns one writer per port (its own log, its
// own unit counter) and steps them all from one thread on one heartbeat
// (shell::Gang: one wait for every port's byte, countdown and self-paced
// step, then only the ports whose moment has come). The user-interface
// thread only draws: it hears that something changed (requestPresent),
// calls present(), and the controller writes to the view what changed
// since the last present: rows, title, buttons, the selected port's log,
// the round's summary.
//
// Threads. The heartbeat thread (startThread) runs beat() until the form
// closes; nothing of the writers is touched anywhere else. The
// user-interface thread calls present() and the buttons, which only leave a
// command and wake the heartbeat. What the rows show passes between the two
// as a snapshot under a lock, taken after each beat that changed it. Tests
// call beat() and present() from one thread, in virtual time.
//
// With a trace file, each port writes its own beside it, named after the
// port ("trace.txt.COM3"), as the command-line writer's gang does.
//
// An error on one port opens no box and stops no other port: its row shows
// the error's name in the error's colour and its log the framed text, and
// the summary after the round names it. A round begins with OK and ends
// once every port it started is back in Ready. Hands-free, a round that
// wrote a unit begins the next by itself; with --wait-for-port a row whose
// device is absent as its unit starts waits for it (its line says so) and
// is written in the same round once the cable is in, until Cancel or Exit.
#pragma once

#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/heartbeat.h"
#include "platform/timer.h"
#include "seq/states.h"
#include "shell/gang.h"
#include "shell/unitLedger.h"
#include "ui/form.h"
#include "ui/options.h"

namespace shell {
class Environment;
}
namespace text {
class TextStore;
}
namespace seq {
class Engine;
}

namespace shell {
class StationRecord;
class Writer;
}

namespace ui {

struct GangRow {
    enum class Tone { Plain, Completed, Failed };
    std::int32_t port = 0;
    std::string label;   // "COM3"
    std::string device;  // what the number leads to, as the COM menu's tooltip says it
    std::int32_t progress = 0;  // 0..seq::kProgressFull
    std::string line;    // the current tip line, or the result of the last write
    Tone tone = Tone::Plain;
    friend bool operator==(const GangRow&, const GangRow&) = default;
};

// Which parts of a row a setRow() brings: a view redraws only those (a new
// progress value alone is most of what a write shows).
enum GangRowPart : unsigned {
    kRowLabel = 1u << 0,     // label and device (the tooltip)
    kRowProgress = 1u << 1,  // the bar
    kRowLine = 1u << 2,      // the line and its tone
    kRowAll = kRowLabel | kRowProgress | kRowLine,
};

// How often at most the controller asks for a present() while the rows
// change: as often as the eye follows a bar, not once per acknowledgement
// on every port. A change always reaches the window within this time.
inline constexpr std::uint32_t kGangPresentMs = 40;

// What a toolkit's gang window does for the controller.
class GangFormView {
public:
    virtual ~GangFormView() = default;

    virtual void setTitle(const std::string& title) = 0;
    virtual void enableButton(FormButton button, bool enabled) = 0;
    // `parts` (GangRowPart bits) says which parts differ from what the row
    // was last given; the first call for a row brings them all.
    virtual void setRow(std::size_t index, const GangRow& row, unsigned parts) = 0;
    // The whole log of the selected port, for the pane below the rows.
    virtual void setLog(const std::string& text) = 0;
    // What the last round came to; empty before the first has ended.
    virtual void setSummary(const std::string& text) = 0;
    // Any thread: asks the user-interface thread to call present() soon.
    // The controller asks once until that present() has begun.
    virtual void requestPresent() = 0;
    // Leaves every running event loop.
    virtual void quit() = 0;
    // Scripted runs: a picture of the window; false when not saved.
    virtual bool savePicture(const Shot& shot) = 0;
    virtual bool readyForPictures() const { return true; }
};

class GangForm {
public:
    // One writer per port of `ports` (2..shell::kGangMaxPorts), each
    // opened through `setup`'s opener; `view`, `env` and `text` must
    // outlive the form. No thread runs until startThread().
    GangForm(GangFormView& view, shell::Environment& env, text::TextStore& text, std::vector<std::int32_t> ports, FormSetup setup,
             std::unique_ptr<platform::WaitBackend> backend = platform::makeSystemWaitBackend());
    // Stops the heartbeat thread and closes every port.
    ~GangForm();
    GangForm(const GangForm&) = delete;
    GangForm& operator=(const GangForm&) = delete;

    // The heartbeat thread: beat() until closing.
    void startThread();
    // One wait for every port, then a step of each port that is due; once
    // closing, nothing. Any one thread (the heartbeat thread's body).
    void beat();

    // User-interface thread: brings the view up to date with what the
    // ports show now, then a scripted run's actions.
    void present();
    // OK starts every idle port, Cancel cancels every running one.
    void startClicked();
    void cancelClicked();
    void exitClicked() { requestQuit(); }
    void enterPressed();
    void escapePressed();
    void requestQuit();
    bool closing() const { return closing_.load(); }
    // The row whose log the pane shows.
    void select(std::size_t row);
    std::size_t selected() const { return selected_; }

    void setScript(const Options& options);
    const std::vector<std::string>& pictureFailures() const { return pictureFailures_; }

    std::size_t size() const { return ports_.size(); }
    // What the view was last given.
    const std::vector<GangRow>& rows() const { return shownRows_; }
    const std::string& summary() const { return shownSummary_; }
    // For tests and benchmarks, from the thread that beats: a port's engine
    // and the steps of all ports so far.
    const seq::Engine& engine(std::size_t row) const;
    const shell::Writer& writer(std::size_t row) const;
    std::uint64_t steps() const { return gang_.steps(); }

private:
    struct Port;
    struct Snapshot {
        std::vector<GangRow> rows;
        std::vector<std::string> logs;
        std::vector<std::uint64_t> logVersions;
        // For scripted runs: what each port has shown since the start.
        std::vector<std::bitset<seq::kStateCount + 1>> statesShown;
        std::vector<std::int32_t> mostProgress;
        std::vector<bool> resting;  // Ready shown and still Ready
        // Resting after a write that failed or was cancelled: the port gets
        // no further this round, so a scripted moment counts as reached.
        std::vector<bool> stopped;
        bool canStart = false;
        bool canCancel = false;
        std::string title;
        std::string summary;
        bool roundOpen = false;  // a round under way: its summary is still to come
        bool exitRequested = false;
    };

    // The buttons pressed since the last call; true when there were any.
    bool applyCommands();
    void wire(Port& port, const FormSetup& setup);
    // What a port's ended unit leaves for its log, after the tick.
    void ended(Port& port, shell::UnitLedger::Ended e);
    // Starts a port's unit of this round, or, with --wait-for-port and its
    // device absent, leaves it waiting for the device.
    void startPort(Port& port);
    // Whether the port's device is there to start on (always, without
    // --wait-for-port); says in its log and trace that it waits.
    bool deviceThere(Port& port);
    // A wait for a device ended by Cancel or a stop request.
    void endWait(Port& port);
    // Brings port i's part of the working snapshot up to date; true when
    // anything the window shows or a script waits for changed.
    bool refreshPort(std::size_t i);
    // The buttons and the title, from every port; true when they changed.
    bool refreshWhole();
    void endRoundIfOver();
    // A stop request from outside: every running port cancelled as Cancel
    // does, and once all rest in Ready the program ends as Exit does.
    bool handleStopRequest();
    // A port's last END line into its trace, once its port has closed.
    void writeEndNote(Port& port);
    void publish();
    // Asks the window for a present(), at most once per kGangPresentMs; a
    // request held back is made by a later beat, whose wait ends in time.
    void askForPresent();
    bool everyPort(const When& when, const Snapshot& s) const;
    void runScript(const Snapshot& s);

    GangFormView& view_;
    shell::Environment& env_;
    text::TextStore& text_;
    std::string appTitle_;
    std::vector<std::unique_ptr<Port>> ports_;
    platform::RunLoop loop_;  // every link's pump timer
    platform::Heartbeat heartbeat_;
    shell::Gang gang_;
    std::vector<platform::TickNeed> needs_;
    std::vector<std::size_t> steppedNow_;  // the ports stepped in this beat

    // Heartbeat thread only.
    Snapshot working_;
    bool roundOpen_ = false;
    std::int32_t round_ = 0;
    // Hands-free (FormSetup::handsFree): a round that wrote a unit starts
    // the next by itself, until Cancel (held until OK) or Exit.
    bool handsFree_ = false;
    bool handsFreeHeld_ = false;
    bool stateShown_ = false;          // a port showed a state since the last refresh
    std::optional<std::uint32_t> presentHeld_;  // a request held back since this tick
    std::uint32_t lastPresentAsk_ = 0;
    bool askedBefore_ = false;
    std::function<int()> stopRequested_;
    bool stopping_ = false;
    shell::StationRecord* station_ = nullptr;

    // Between the threads.
    std::mutex lock_;
    Snapshot published_;
    bool startWanted_ = false;
    bool cancelWanted_ = false;
    std::atomic<bool> closing_{false};
    std::atomic<bool> presentPending_{false};
    std::thread thread_;

    // User-interface thread only.
    std::vector<GangRow> shownRows_;
    std::vector<bool> shownOnce_;  // the row has been given to the view
    std::vector<std::uint64_t> shownLogVersion_;
    std::string shownTitle_;
    std::string shownSummary_;
    bool shownStart_ = true;
    bool shownCancel_ = true;
    std::size_t selected_ = 0;
    std::uint64_t shownSelectedVersion_ = ~0ull;
    std::optional<Options> script_;
    bool autoStartDone_ = false;
    std::vector<std::string> pictureFailures_;
};

}  // namespace ui
