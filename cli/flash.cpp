#include "cli/flash.h"

#include <algorithm>
#include <fstream>
#include <span>

#include "cli/console.h"
#include "cli/devices.h"
#include "cli/exitStatus.h"
#include "cli/hints.h"
#include "cli/printingLog.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "cli/wallClock.h"
#include "platform/append_file.h"
#include "platform/message_box.h"
#include "platform/settings_file.h"
#include "platform/tick.h"
#include "seq/clsMainSeq.h"
#include "shell/clsEnviron.h"
#include "shell/ports.h"
#include "shell/statusDisplay.h"
#include "shell/writer.h"
#include "text/clsGTex.h"
#include "text/ovlLines.h"

namespace cli {

void noteStop(StopRequest& stop, int signo) {
    // The cause first: a loop that sees the count also sees who asked.
    int none = 0;
    stop.signal.compare_exchange_strong(none, signo);
    stop.count.fetch_add(1);
    if (platform::Heartbeat* h = stop.heartbeat.load()) h->wake();
}

std::int32_t defaultPort(const std::string& settingsPath, std::string* problem) {
    // The window reads it the same way and says the same about it.
    const StoredPort stored = readStoredPort(settingsPath, kPortMin);
    if (problem) *problem = stored.problem;
    return stored.port;
}

namespace {

// Restores the silent message box when the run ends.
struct MessageBoxGuard {
    ~MessageBoxGuard() { platform::installMessageBoxHandler({}); }
};

constexpr int kMaxFinishSteps = 8;
constexpr std::int32_t kMinAcksForEstimate = 5;
constexpr std::uint32_t kRedrawMs = 100;  // Standby or Completed reach Ready in one step

class Run {
public:
    Run(const Options& options, FlashIo& io)
        : o_(options),
          io_(io),
          con_(io.out, io.err, {io.outIsTerminal, io.terminalControls}, options.verbosity, io.outputThread),
          loop_(io.loop ? *io.loop : platform::mainLoop()),
          port_(options.port ? *options.port : defaultPort(io.settingsPath)),
          log_([this](const std::string& line) { con_.logLine(line); }),
          heartbeat_(io.heartbeat ? *io.heartbeat : ownHeartbeat_) {}

    int run();

private:
    bool openReport();
    shell::PortPlan portPlan();
    bool runBeats();
    platform::TickNeed tickNeed();
    void onTick();
    void handleStop();
    void finishStep();
    void onStateShown(seq::State state);
    void onUnitWritten();
    void onError(seq::Error code, const std::string& text);
    void onCancelled();
    void checkWatchdog();
    void beginUnit();
    // `cancelCause` names what cancelled a unit ("watchdog", "signal").
    void endUnit(const char* result, std::int32_t code, int status, const char* cancelCause = nullptr);
    void unitEnded(bool written);
    void flushTraceNote();
    void waitForNext();
    void pollEnter();
    void showProgress();
    void setStatus(int status) {
        if (status_ < 0) status_ = status;
    }

    const Options& o_;
    FlashIo& io_;
    Console con_;
    platform::RunLoop& loop_;
    std::int32_t port_;
    PrintingLog log_;
    DeviceMeter meter_;
    platform::AppendFile report_;
    OutputFailures outputFailures_{[this](const std::string& why) { con_.error(why); }};
    shell::TraceNote traceNote_;
    std::string pendingTraceNote_;  // the unit's last trace line, once its port is closed

    platform::Heartbeat ownHeartbeat_;
    platform::Heartbeat& heartbeat_;
    clsGTex text_;
    std::unique_ptr<shell::Writer> writer_;
    clsMainSeq* engine_ = nullptr;       // the writer's
    StatusDisplay* display_ = nullptr;  // the writer's

    int status_ = -1;  // the exit status, once an outcome has fixed it
    bool done_ = false;
    bool finishing_ = false;
    int finishSteps_ = 0;
    bool startPending_ = false;
    bool waiting_ = false;
    bool stopHandled_ = false;
    bool watchdogFired_ = false;
    std::int32_t cancelState_ = 0;  // the state a cancel stopped
    std::int32_t unitsEnded_ = 0;   // written or failed; the running unit is number unitsEnded_ + 1
    std::int32_t unitsWritten_ = 0;
    std::int32_t unitsFailed_ = 0;
    bool unitRunning_ = false;
    std::uint32_t unitStartTick_ = 0;
    std::string unitStartWall_;
    std::uint64_t unitStartBytes_ = 0;
    std::optional<std::uint32_t> firstAck_;  // when the unit's first block was acknowledged
    std::optional<std::uint32_t> lastDraw_;
    std::string lastLabel_;
    std::int32_t unitBlocks_ = 0;  // blocks acknowledged in this unit so far
    int lastTenth_ = 0;
};

bool Run::openReport() {
    if (o_.reportFile.empty()) return true;
    // Appended: a production line keeps one report across runs.
    if (report_.open(o_.reportFile, "report file")) return true;
    con_.error(report_.failure());
    return false;
}

shell::PortPlan Run::portPlan() {
    shell::PortPlan plan;
    plan.settingsPath = io_.settingsPath;
    plan.simulate = o_.simulate;
    plan.faults = o_.faults;
    plan.devicePath = o_.device;
    plan.traceFile = o_.traceFile;
    plan.onTraceFailed = [this](const std::string& why) {
        outputFailures_.failed("trace", why);
    };
    plan.simulatedRadio = io_.simulatedRadio;
    plan.decorate = [this](std::unique_ptr<platform::SerialDevice> device) -> std::unique_ptr<platform::SerialDevice> {
        if (io_.decorateDevice) device = io_.decorateDevice(std::move(device));
        return std::make_unique<MeteredDevice>(std::move(device), meter_);
    };
    return plan;
}

int Run::run() {
    if (o_.simulate && !io_.simulatedRadio) {
        const std::string why = shell::checkFaults(o_.faults);
        if (!why.empty()) {
            con_.error("--simulate: " + why);
            con_.raw(std::string("Try '") + kProgramName + " --help' for more information.");
            return kExitUsage;
        }
    }
    if (!o_.port) {
        std::string why;
        defaultPort(io_.settingsPath, &why);
        if (!why.empty()) con_.error("warning: " + why);
    }
    if (!openReport()) return kExitSetup;
    shell::PortProblem problem;
    shell::Writer::Setup setup;
    setup.ports = shell::makePortOpener(portPlan(), problem, &traceNote_);
    if (!setup.ports) {
        con_.error(problem.why);
        return kExitSetup;
    }
    setup.portNumber = [this] { return port_; };
    setup.timerHost = &loop_;
    setup.portPlan = portPlan();
    setup.portSurvey = io_.portSurvey ? io_.portSurvey : &platform::systemPortSurvey();

    text_.attach(OvlLines, OvlLineCount);
    shell::Writer::Events events;
    events.onStateShown = [this](seq::State s) { onStateShown(s); };
    events.onUnitWritten = [this](std::int32_t) { onUnitWritten(); };
    events.onError = [this](seq::Error code, const std::string& t) { onError(code, t); };
    events.onCancelled = [this] { onCancelled(); };
    // The log carries the explanation of a failed open; with -q, which shows
    // no log, it follows the error on the error stream.
    events.onOpenFailureExplained = [this](const std::vector<std::string>& lines) {
        for (const std::string& l : lines) {
            if (traceNote_) traceNote_("NOTE " + l);
            if (con_.quiet()) con_.error(l);
        }
    };
    events.onExitRequested = [this] {
        setStatus(kExitOk);  // an error text that ends the program ends it normally
        finishing_ = true;
    };
    writer_ = std::make_unique<shell::Writer>(text_, log_, std::move(setup), std::move(events));
    engine_ = &writer_->engine();
    display_ = &writer_->display();

    MessageBoxGuard boxGuard;
    platform::installMessageBoxHandler([this](const platform::MessageBoxRequest& box) {
        // The engine-error box is framed into the log already; -q shows it here.
        if (display_ && display_->showingErrorBox()) {
            if (con_.quiet()) con_.error(box.text);
            return;
        }
        // Any other box (the image check before an abort) must be seen.
        con_.error(box.caption.empty() ? box.text : box.caption + ": " + box.text);
    });

    // A signal wakes the heartbeat that this run sleeps on.
    platform::Heartbeat* signalled = nullptr;
    if (io_.stop) signalled = io_.stop->heartbeat.exchange(&heartbeat_);
    const bool finished = runBeats();
    if (io_.stop) io_.stop->heartbeat.store(signalled);

    // Whatever ended the run, the radio must not stay in boot mode.
    if (engine_->link().isOpen()) engine_->cancel();
    flushTraceNote();
    log_.flush();
    con_.clearStatus();
    if (!finished) {
        con_.error("gave up after " + std::to_string(io_.maxRunMs) + " ms");
        setStatus(kExitSetup);
    }
    if (io_.finalLog) *io_.finalLog = log_.text();
    if (io_.finalMeter) *io_.finalMeter = meter_;
    if (status_ < 0) status_ = unitsEnded_ == o_.count ? kExitOk : kExitSetup;
    status_ = outputFailures_.exitStatus(status_);
    const std::string written = std::to_string(unitsWritten_) + (unitsWritten_ == 1 ? " unit" : " units") + " written";
    if (o_.keepGoing)
        con_.note(written + ", " + std::to_string(unitsFailed_) + " failed");
    else if (status_ == kExitOk && con_.verbose())
        con_.note(written);
    return status_;
}

bool Run::runBeats() {
    const std::uint32_t start = platform::tickCount();
    const bool limited = io_.maxRunMs != kNoRunLimit;
    for (;;) {
        if (done_) return true;
        std::optional<std::uint32_t> timers = loop_.nextDueIn();
        if (limited) {
            const std::uint32_t elapsed = platform::tickCount() - start;
            if (elapsed >= io_.maxRunMs) return false;
            const std::uint32_t left = io_.maxRunMs - elapsed;
            timers = timers ? std::min(*timers, left) : left;
        }
        const platform::NativeHandle input[] = {io_.inputHandle};
        const bool watchInput = waiting_ && io_.inputHandle != platform::kNoHandle;
        const platform::Heartbeat::Woke woke =
            heartbeat_.beat(tickNeed(), timers, watchInput ? std::span(input) : std::span<const platform::NativeHandle>());
        // Nothing could ever wake a virtual clock: the run would hang.
        if (woke.never) return false;
        loop_.runDue();
        onTick();
    }
}

platform::TickNeed Run::tickNeed() {
    platform::TickNeed need;
    // The run's own work comes first: a unit to start, a signal to handle,
    // the steps back to Ready, Enter to look for where nothing signals it.
    const bool stopUnseen = io_.stop && io_.stop->count != 0 && !stopHandled_;
    const bool pollEnterOnly = waiting_ && io_.inputHandle == platform::kNoHandle;
    if (startPending_ || finishing_ || stopUnseen || pollEnterOnly) {
        need.again = true;
        return need;
    }
    need = engine_->tickNeed();
    // The watchdog's moment is a countdown of its own.
    if (unitRunning_ && o_.timeoutSeconds != 0 && !watchdogFired_ && !need.again) {
        const std::uint32_t limitMs = o_.timeoutSeconds * 1000u;
        const std::uint32_t ran = platform::tickCount() - unitStartTick_;
        const std::uint32_t left = ran < limitMs ? limitMs - ran : 0;
        need.withinMs = need.withinMs ? std::min(*need.withinMs, left) : left;
    }
    return need;
}

void Run::onTick() {
    if (done_) return;
    handleStop();
    if (!done_) {
        if (finishing_) {
            finishStep();
        } else {
            checkWatchdog();
            display_->tick();
            if (engine_->state() == seq::State::Ready) flushTraceNote();
            if (startPending_ && engine_->state() == seq::State::Ready) {
                startPending_ = false;
                beginUnit();
                display_->startClicked();
            }
            if (waiting_) pollEnter();
        }
        if (unitRunning_ && engine_->state() >= seq::State::RomW_Setup) {
            unitBlocks_ = engine_->blocksAcked();
            if (!firstAck_ && unitBlocks_ > 0) firstAck_ = platform::tickCount();
        }
        if (!finishing_) showProgress();
    }
    if (io_.onTick) {
        RunView view{*engine_, meter_, unitsEnded_ + 1, io_.stop};
        io_.onTick(view);
    }
}

void Run::handleStop() {
    if (!io_.stop || io_.stop->count == 0) return;
    if (!stopHandled_) {
        stopHandled_ = true;
        const int signo = io_.stop->signal;
        setStatus(exitStatusForSignal(signo));
        startPending_ = false;
        waiting_ = false;
        // Like the Cancel button: lines off and the port closed at once.
        cancelState_ = engine_->state();
        if (!finishing_ && engine_->canCancel()) display_->cancelClicked();
        finishing_ = true;
    }
    // A second signal only hurries: the first one's cancel closed the port.
    if (io_.stop->count >= 2) done_ = true;
}

void Run::finishStep() {
    if (engine_->state() == seq::State::Ready || finishSteps_ >= kMaxFinishSteps) {
        done_ = true;
        return;
    }
    ++finishSteps_;
    if (engine_->step() != seq::Error::None) engine_->clearError();
}

void Run::onUnitWritten() {
    if (!unitRunning_) return;
    endUnit("written", seq::number(seq::Error::None), kExitOk);
    unitEnded(true);
}

// A failed unit ends the run unless --keep-going asks for the next one.
void Run::unitEnded(bool written) {
    ++unitsEnded_;
    ++(written ? unitsWritten_ : unitsFailed_);
    if (unitsEnded_ >= o_.count || (!written && !o_.keepGoing) || outputFailures_.any()) finishing_ = true;
}

void Run::onStateShown(seq::State state) {
    if (state == seq::State::Ready && !unitRunning_ && outputFailures_.any()) finishing_ = true;
    if (state == seq::State::Ready && !unitRunning_ && !finishing_ && unitsEnded_ < o_.count) {
        if (unitsEnded_ == 0 || o_.noWait)
            startPending_ = true;
        else
            waitForNext();
    }
}

void Run::onError(seq::Error error, const std::string& text) {
    const std::int32_t code = seq::number(error);
    const int status = exitStatusForError(code);
    if (error == seq::Error::ComOpen && con_.verbose()) {
        const std::string& path = engine_->link().devicePath();
        const std::string where = (path.empty() ? std::string("no device") : path) + " (COM" +
                                  std::to_string(engine_->link().portNumber()) + ")";
        con_.error("cannot open " + where + ": " + openFailureHint(engine_->link().lastError()));
    }
    const bool running = unitRunning_;
    if (running) endUnit("failed", code, status);
    (void)text;
    const std::string unit = "unit " + std::to_string(unitsEnded_ + 1);
    con_.error(unit + " failed: " + errorName(code) + " (exit status " + std::to_string(status) + ")");
    if (con_.verbose() && error != seq::Error::ComOpen) {
        const seq::Failure& f = engine_->failure();
        con_.error(unit + ": " + seq::describe(f, stateName(text_, f.state)));
    }
    setStatus(status);
    if (running)
        unitEnded(false);
    else
        finishing_ = true;
}

void Run::onCancelled() {
    const std::string unit = "unit " + std::to_string(unitsEnded_ + 1);
    if (watchdogFired_) {
        watchdogFired_ = false;
        const bool running = unitRunning_;
        if (running) endUnit("cancelled", seq::number(seq::Error::None), kExitWatchdog, "watchdog");
        con_.error(unit + " cancelled: it took longer than " + std::to_string(o_.timeoutSeconds) +
                   " s (--timeout), in state " + std::to_string(cancelState_) + " (" +
                   stateName(text_, cancelState_) + ") (exit status " + std::to_string(kExitWatchdog) + ")");
        setStatus(kExitWatchdog);
        if (running) unitEnded(false);
        return;
    }
    const int status = status_ >= 0 ? status_ : exitStatusForSignal(io_.stop ? io_.stop->signal.load() : 0);
    if (unitRunning_) endUnit("cancelled", seq::number(seq::Error::None), status, "signal");
    con_.note(unit + " cancelled");
}

// A unit that outlasts --timeout is cancelled the way the Cancel button does.
void Run::checkWatchdog() {
    if (!unitRunning_ || o_.timeoutSeconds == 0 || watchdogFired_) return;
    if (platform::tickCount() - unitStartTick_ < o_.timeoutSeconds * 1000u || !engine_->canCancel()) return;
    watchdogFired_ = true;
    cancelState_ = engine_->state();
    display_->cancelClicked();
}

void Run::beginUnit() {
    unitRunning_ = true;
    unitStartTick_ = platform::tickCount();
    unitStartWall_ = io_.wallClock ? io_.wallClock() : wallClockNow();
    unitStartBytes_ = meter_.bytesWritten;
    firstAck_.reset();
    lastDraw_.reset();
    lastLabel_.clear();
    unitBlocks_ = 0;
    lastTenth_ = 0;
}

void Run::endUnit(const char* result, std::int32_t code, int status, const char* cancelCause) {
    unitRunning_ = false;
    UnitReport r;
    r.unit = unitsEnded_ + 1;
    r.result = result;
    r.errorCode = code;
    r.exitStatus = status;
    r.port = engine_->portNumber();
    r.device = engine_->link().devicePath();
    r.start = unitStartWall_;
    r.end = io_.wallClock ? io_.wallClock() : wallClockNow();
    r.bytesSent = meter_.bytesWritten - unitStartBytes_;
    r.blocks = unitBlocks_;
    r.durationMs = platform::tickCount() - unitStartTick_;
    pendingTraceNote_ = fillCause(r, *engine_, text_, code, cancelCause, cancelState_);
    if (report_.isOpen() && !report_.append(reportLine(r) + "\n")) outputFailures_.failed("report", report_.failure());
}

void Run::flushTraceNote() {
    if (pendingTraceNote_.empty()) return;
    if (traceNote_) traceNote_(pendingTraceNote_);
    pendingTraceNote_.clear();
}

void Run::waitForNext() {
    waiting_ = true;
    if (io_.discardInput) io_.discardInput();
    const std::string prompt =
        "Connect radio No." + std::to_string(unitsEnded_ + 1) + " and press Enter (Ctrl-C ends the run)";
    if (con_.terminal())
        con_.status(prompt);
    else
        con_.note(prompt);
}

void Run::pollEnter() {
    const InputEvent e = io_.pollInput ? io_.pollInput() : InputEvent::Ended;
    if (e == InputEvent::Nothing) return;
    waiting_ = false;
    con_.clearStatus();
    if (e == InputEvent::Line) {
        startPending_ = true;
        return;
    }
    con_.error("input ended before radio No." + std::to_string(unitsEnded_ + 1));
    setStatus(kExitInputEnded);
    finishing_ = true;
}

void Run::showProgress() {
    if (!unitRunning_ || con_.quiet()) return;
    ProgressSnapshot p;
    p.progress = engine_->progress();
    if (engine_->state() >= seq::State::RomW_Setup) {
        p.blocksAcked = engine_->blocksAcked();
        p.blocksToSend = engine_->blocksToSend();
        // The rate from the first acknowledgement on: the wait for the first
        // one is no measure of the others.
        if (firstAck_ && p.blocksAcked >= kMinAcksForEstimate)
            p.msLeft = estimateMsLeft(platform::tickCount() - *firstAck_, p.blocksAcked - 1, p.blocksToSend - 1);
    }
    if (con_.terminal()) {
        // A new line shows at once; figures at most ten times a second.
        const std::string label = log_.pendingLine();
        const std::uint32_t now = platform::tickCount();
        if (label == lastLabel_ && lastDraw_ && now - *lastDraw_ < kRedrawMs) return;
        lastLabel_ = label;
        lastDraw_ = now;
        con_.status(formatProgressBar(label, p, io_.terminalWidth - 1));
        return;
    }
    // Plain output: one line each tenth of the blocks.
    if (p.blocksToSend <= 0) return;
    const int tenth = percentOf(p.progress) / 10;
    if (tenth <= lastTenth_) return;
    lastTenth_ = tenth;
    const std::string label = log_.pendingLine();
    con_.plain((label.empty() ? std::string() : label + " ") + formatProgressLine(p));
}

}  // namespace

int runFlash(const Options& options, FlashIo& io) {
    Run run(options, io);
    return run.run();
}

}  // namespace cli
