#include "cli/gang.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <span>

#include "cli/exitStatus.h"
#include "cli/gangDisplay.h"
#include "cli/hints.h"
#include "cli/printingLog.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "platform/append_file.h"
#include "cli/wallClock.h"
#include "platform/message_box.h"
#include "platform/port_survey.h"
#include "platform/tick.h"
#include "seq/clsMainSeq.h"
#include "shell/ports.h"
#include "shell/statusDisplay.h"
#include "shell/writer.h"
#include "text/clsGTex.h"
#include "text/ovlLines.h"

namespace cli {

bool isGang(const Options& o) {
    std::string why;
    return resolveTargets(o, kPortMin, why).size() > 1;
}

namespace {

constexpr int kMaxFinishSteps = 8;
constexpr std::int32_t kMinAcksForEstimate = 5;
constexpr std::uint32_t kRedrawMs = 100;

struct MessageBoxGuard {
    ~MessageBoxGuard() { platform::installMessageBoxHandler({}); }
};

// A file name part for a port's label: "COM3", "sim-2", "dev-ttyUSB0".
std::string fileSafe(const std::string& label) {
    std::string out;
    for (char c : label) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        out += keep ? c : '-';
    }
    while (!out.empty() && out.front() == '-') out.erase(out.begin());
    return out;
}

enum class Phase { Idle, Pending, Running, Ended };

struct Station {
    Station(GangTarget t, std::size_t i, PrintingLog::Printer printer)
        : target(std::move(t)), index(i), log(std::move(printer)) {}

    GangTarget target;
    std::size_t index;
    PrintingLog log;
    DeviceMeter meter;
    shell::TraceNote traceNote;
    std::string pendingTraceNote;  // the unit's last trace line, once its port is closed
    std::int32_t unitsEnded = 0;   // the unit number is one more
    bool watchdogFired = false;
    std::int32_t cancelState = 0;
    std::unique_ptr<shell::Writer> writer;
    clsMainSeq* engine = nullptr;       // the writer's
    StatusDisplay* display = nullptr;  // the writer's

    Phase phase = Phase::Idle;
    std::string outcome;  // of its last unit, for its line on the terminal
    PortSummary summary;
    int finishSteps = 0;  // steps towards Ready since the outcome

    // When it steps: what it waited for, and whether that has come.
    platform::TickNeed need;
    std::optional<std::uint32_t> dueAt;  // its countdown's end
    std::optional<std::size_t> inputIndex;  // its place among the wait's inputs
    std::uint32_t lastStep = 0;
    bool everStepped = false;
    bool due = true;
    std::uint64_t steps = 0;

    // Lines off and port closed (or, should the engine not get there, given up).
    bool backInReady() const {
        return engine->state() == seq::State::Ready || finishSteps >= kMaxFinishSteps;
    }

    // The unit being written.
    std::uint32_t startTick = 0;
    std::string startWall;
    std::uint64_t startBytes = 0;
    std::optional<std::uint32_t> firstAck;
    std::int32_t blocks = 0;
    int lastTenth = 0;
    std::optional<std::uint32_t> lastDraw;
    std::string lastLabel;
};

class Gang {
public:
    Gang(const Options& o, FlashIo& io, const GangHooks& hooks, std::vector<GangTarget> targets)
        : o_(o), io_(io), hooks_(hooks), loop_(io.loop ? *io.loop : platform::mainLoop()) {
        std::vector<std::string> labels;
        for (const GangTarget& t : targets) labels.push_back(t.label);
        display_ = std::make_unique<GangDisplay>(io.out, io.err, io.outIsTerminal, io.terminalWidth, o.verbosity,
                                                 labels);
        for (std::size_t i = 0; i < targets.size(); ++i)
            stations_.push_back(std::make_unique<Station>(
                std::move(targets[i]), i, [this, i](const std::string& line) { display_->logLine(i, line); }));
    }

    int run();

private:
    bool openReport();
    bool wire(Station& s);
    void onTick();
    void tickStation(Station& s);
    void finishStep(Station& s);
    void handleStop();
    void advanceRounds();
    void startRound();
    void endRound();
    void waitForNext();
    void pollEnter();
    void beginUnit(Station& s);
    // `cancelCause` names what cancelled a unit ("watchdog", "signal").
    void endUnit(Station& s, const char* result, std::int32_t code, int status, const char* cancelCause = nullptr);
    void onError(Station& s, std::int32_t code);
    void onCancelled(Station& s);
    void checkWatchdog(Station& s);
    void flushTraceNote(Station& s);
    void showStatus(Station& s);
    bool allReady() const;
    bool runBeats();
    platform::TickNeed needOf(Station& s);
    void markDue(const platform::Heartbeat::Woke& woke);
    void setStatus(int status) {
        if (status_ < 0) status_ = status;
    }

    const Options& o_;
    FlashIo& io_;
    const GangHooks& hooks_;
    platform::RunLoop& loop_;
    std::unique_ptr<GangDisplay> display_;
    std::vector<std::unique_ptr<Station>> stations_;
    clsGTex text_;
    platform::AppendFile report_;
    OutputFailures outputFailures_{[this](const std::string& why) { display_->error(why); }};
    platform::Heartbeat ownHeartbeat_;
    platform::Heartbeat* heartbeat_ = nullptr;
    std::vector<platform::InputWait> inputs_;

    int status_ = -1;
    std::int32_t round_ = 0;
    bool roundRunning_ = false;
    bool roundFailed_ = false;
    bool waiting_ = false;
    bool finishing_ = false;
    bool stopHandled_ = false;
    bool done_ = false;
};

bool Gang::openReport() {
    if (o_.reportFile.empty()) return true;
    // Appended: a production line keeps one report across runs.
    if (report_.open(o_.reportFile, "report file")) return true;
    display_->error(report_.failure());
    return false;
}

bool Gang::wire(Station& s) {
    shell::PortPlan plan;
    plan.settingsPath = io_.settingsPath;
    plan.simulate = s.target.simulated;
    plan.faults = s.target.faults;
    plan.devicePath = s.target.simulated ? std::string() : s.target.device;
    // One trace per port, so each file reads as one conversation.
    if (!o_.traceFile.empty()) plan.traceFile = o_.traceFile + "." + fileSafe(s.target.label);
    plan.onTraceFailed = [this, file = plan.traceFile](const std::string& why) { outputFailures_.failed(file, why); };
    plan.decorate = [this, &s](std::unique_ptr<platform::SerialDevice> device) -> std::unique_ptr<platform::SerialDevice> {
        if (io_.decorateDevice) device = io_.decorateDevice(std::move(device));
        return std::make_unique<MeteredDevice>(std::move(device), s.meter);
    };
    shell::PortProblem problem;
    shell::Writer::Setup setup;
    setup.ports = shell::makePortOpener(plan, problem, &s.traceNote);
    if (!setup.ports) {
        display_->error("[" + s.target.label + "] " + problem.why);
        return false;
    }
    const std::int32_t port = s.target.port;
    setup.portNumber = [port] { return port; };
    setup.timerHost = &loop_;
    setup.portPlan = plan;
    setup.portSurvey = io_.portSurvey ? io_.portSurvey : &platform::systemPortSurvey();

    shell::Writer::Events events;
    Station* sp = &s;
    // As for one port: the explanation of a failed open is in that port's
    // log, its trace, and with -q on the error stream.
    events.onOpenFailureExplained = [this, sp](const std::vector<std::string>& lines) {
        for (const std::string& l : lines) {
            if (sp->traceNote) sp->traceNote("NOTE " + l);
            if (display_->quiet()) display_->error("[" + sp->target.label + "] " + l);
        }
    };
    events.onUnitWritten = [this, sp](std::int32_t unit) {
        if (sp->phase != Phase::Running) return;
        sp->outcome = "No." + std::to_string(unit) + " written";
        endUnit(*sp, "written", seq::number(seq::Error::None), kExitOk);
        ++sp->summary.written;
    };
    events.onError = [this, sp](seq::Error code, const std::string&) { onError(*sp, seq::number(code)); };
    events.onCancelled = [this, sp] { onCancelled(*sp); };
    events.onExitRequested = [this] {
        setStatus(kExitOk);  // an error text that ends the program ends it normally
        finishing_ = true;
    };
    s.writer = std::make_unique<shell::Writer>(text_, s.log, std::move(setup), std::move(events));
    s.engine = &s.writer->engine();
    s.display = &s.writer->display();
    // A drain that held the thread would hold every other port with it.
    s.engine->setDrainInSteps(true);
    s.summary.label = s.target.label;
    return true;
}

int Gang::run() {
    std::vector<GangTarget> targets;
    for (const auto& s : stations_) targets.push_back(s->target);
    const std::string bad = checkTargetFaults(targets);
    if (!bad.empty()) {
        display_->error(bad);
        if (io_.err) *io_.err << "Try '" << kProgramName << " --help' for more information.\n";
        return kExitUsage;
    }
    if (!openReport()) return kExitSetup;

    text_.attach(OvlLines, OvlLineCount);
    for (auto& s : stations_)
        if (!wire(*s)) return kExitSetup;

    MessageBoxGuard boxGuard;
    platform::installMessageBoxHandler([this](const platform::MessageBoxRequest& box) {
        for (auto& s : stations_) {
            if (!s->display || !s->display->showingErrorBox()) continue;
            // Framed into that port's log already; -q shows it here.
            if (display_->quiet()) display_->error("[" + s->target.label + "] " + box.text);
            return;
        }
        display_->error(box.caption.empty() ? box.text : box.caption + ": " + box.text);
    });

    heartbeat_ = io_.heartbeat ? io_.heartbeat : &ownHeartbeat_;
    // A signal wakes the heartbeat that this run sleeps on.
    platform::Heartbeat* signalled = nullptr;
    if (io_.stop) signalled = io_.stop->heartbeat.exchange(heartbeat_);
    const bool finished = runBeats();
    if (io_.stop) io_.stop->heartbeat.store(signalled);

    // Whatever ended the run, no radio may stay in boot mode.
    for (auto& s : stations_) {
        if (s->engine->link().isOpen()) s->engine->cancel();
        s->log.flush();
        flushTraceNote(*s);
    }
    display_->clear();
    if (!finished) {
        display_->error("gave up after " + std::to_string(io_.maxRunMs) + " ms");
        setStatus(kExitSetup);
    }
    std::vector<PortSummary> rows;
    for (const auto& s : stations_) rows.push_back(s->summary);
    display_->plain(formatSummary(rows));
    if (status_ < 0) status_ = kExitOk;
    status_ = outputFailures_.exitStatus(status_);
    return status_;
}

// One wait for every port at once: the earliest of their countdowns, their
// radios' bytes, a port that advances by itself being due again, the
// loop's timers (the links' pumps), a signal, and standard input while the
// run waits for Enter. Then the ports whose moment has come step, and only
// they, so a busy port never steps a waiting one early.
bool Gang::runBeats() {
    const std::uint32_t start = platform::tickCount();
    const bool limited = io_.maxRunMs != kNoRunLimit;
    for (;;) {
        if (done_) return true;
        const std::uint32_t now = platform::tickCount();
        std::optional<std::uint32_t> limit = loop_.nextDueIn();
        const auto earlier = [&limit](std::uint32_t ms) { limit = limit ? std::min(*limit, ms) : ms; };
        if (limited) {
            const std::uint32_t elapsed = now - start;
            if (elapsed >= io_.maxRunMs) return false;
            earlier(io_.maxRunMs - elapsed);
        }
        // The run's own work: a signal to handle, Enter to look for where
        // nothing signals it.
        const bool stopUnseen = io_.stop && io_.stop->count != 0 && !stopHandled_;
        if (stopUnseen || (waiting_ && io_.inputHandle == platform::kNoHandle)) earlier(platform::kMinTickMs);
        inputs_.clear();
        for (auto& s : stations_) {
            s->need = needOf(*s);
            s->inputIndex.reset();
            s->dueAt.reset();
            if (s->need.again) {
                const std::uint32_t since = s->everStepped ? now - s->lastStep : platform::kMinTickMs;
                earlier(since >= platform::kMinTickMs ? 0 : platform::kMinTickMs - since);
            }
            if (s->need.withinMs) {
                s->dueAt = now + *s->need.withinMs;
                earlier(*s->need.withinMs);
            }
            if (s->need.input) {
                s->inputIndex = inputs_.size();
                inputs_.push_back(*s->need.input);
            }
        }
        const platform::NativeHandle input[] = {io_.inputHandle};
        platform::Heartbeat::Wait w;
        w.timeoutMs = limit;
        w.inputs = inputs_;
        if (waiting_ && io_.inputHandle != platform::kNoHandle) w.extras = input;
        const platform::Heartbeat::Woke woke = heartbeat_->wait(w);
        // Nothing could ever wake a virtual clock: the run would hang.
        if (woke.never) return false;
        loop_.runDue();
        markDue(woke);
        onTick();
    }
}

platform::TickNeed Gang::needOf(Station& s) {
    platform::TickNeed need;
    // On the way back to Ready, or to be started: step by itself.
    if (stopHandled_ || s.phase == Phase::Ended || s.phase == Phase::Pending) {
        need.again = !s.backInReady() || s.phase == Phase::Pending;
        return need;
    }
    need = s.engine->tickNeed();
    // The watchdog's moment is a countdown of its own.
    if (s.phase == Phase::Running && o_.timeoutSeconds != 0 && !s.watchdogFired && !need.again) {
        const std::uint32_t limitMs = o_.timeoutSeconds * 1000u;
        const std::uint32_t ran = platform::tickCount() - s.startTick;
        const std::uint32_t left = ran < limitMs ? limitMs - ran : 0;
        need.withinMs = need.withinMs ? std::min(*need.withinMs, left) : left;
    }
    return need;
}

void Gang::markDue(const platform::Heartbeat::Woke& woke) {
    const std::uint32_t now = platform::tickCount();
    for (auto& s : stations_) {
        const bool again = s->need.again && (!s->everStepped || now - s->lastStep >= platform::kMinTickMs);
        const bool timeUp = s->dueAt && static_cast<std::int32_t>(now - *s->dueAt) >= 0;
        const bool input = s->inputIndex && *s->inputIndex < 64 && (woke.inputs >> *s->inputIndex & 1u);
        s->due = again || timeUp || input;
    }
}

void Gang::onTick() {
    if (done_) return;
    handleStop();
    if (!done_) {
        for (auto& s : stations_) tickStation(*s);
        if (!finishing_) advanceRounds();
        if (finishing_ && allReady()) done_ = true;
    }
    display_->draw();
    if (hooks_.onTick) {
        GangView view;
        for (const auto& s : stations_) view.engines.push_back(s->engine);
        view.round = round_;
        for (const auto& s : stations_) view.steps += s->steps;
        view.stop = io_.stop;
        hooks_.onTick(view);
    }
}

bool Gang::allReady() const {
    for (const auto& s : stations_)
        if (!s->backInReady()) return false;
    return true;
}

void Gang::tickStation(Station& s) {
    if (!s.due) return;
    s.due = false;
    s.lastStep = platform::tickCount();
    s.everStepped = true;
    ++s.steps;
    // A unit that has its outcome only goes back to Ready: its log ends with
    // the outcome, as a one-port run's does, until a next round shows Ready.
    if (stopHandled_ || s.phase == Phase::Ended) {
        finishStep(s);
        if (s.engine->state() == seq::State::Ready) flushTraceNote(s);
        showStatus(s);
        return;
    }
    checkWatchdog(s);
    s.display->tick();
    if (s.phase == Phase::Pending && s.engine->state() == seq::State::Ready && !finishing_) {
        beginUnit(s);
        s.display->startClicked();
    }
    if (s.phase == Phase::Running && s.engine->state() >= seq::State::RomW_Setup) {
        s.blocks = s.engine->blocksAcked();
        if (!s.firstAck && s.blocks > 0) s.firstAck = platform::tickCount();
    }
    showStatus(s);
}

void Gang::finishStep(Station& s) {
    // After a stop only the way back to Ready is stepped, and no box shows.
    if (s.engine->state() == seq::State::Ready || s.finishSteps >= kMaxFinishSteps) return;
    ++s.finishSteps;
    if (s.engine->step() != seq::number(seq::Error::None)) s.engine->clearError();
}

void Gang::handleStop() {
    if (!io_.stop || io_.stop->count == 0) return;
    if (!stopHandled_) {
        stopHandled_ = true;
        setStatus(exitStatusForSignal(io_.stop->signal));
        waiting_ = false;
        // Every port like its Cancel button: lines off and the port closed.
        for (auto& s : stations_) {
            s->cancelState = s->engine->state();
            if (s->phase == Phase::Running && s->engine->canCancel()) s->display->cancelClicked();
            if (s->phase != Phase::Ended) s->phase = Phase::Idle;
            showStatus(*s);
        }
        finishing_ = true;
    }
    // A second signal only hurries: the first one's cancels closed the ports.
    if (io_.stop->count >= 2) done_ = true;
}

void Gang::advanceRounds() {
    if (waiting_) {
        pollEnter();
        return;
    }
    if (!roundRunning_) {
        if (round_ == 0) startRound();
        return;
    }
    for (const auto& s : stations_)
        if (s->phase != Phase::Ended || !s->backInReady()) return;
    endRound();
}

void Gang::startRound() {
    ++round_;
    roundRunning_ = true;
    roundFailed_ = false;
    for (auto& s : stations_) s->phase = Phase::Pending;
}

void Gang::endRound() {
    roundRunning_ = false;
    // A round whose report or trace could not be written is the last: its
    // radios are written, but no further ones could be accounted for.
    if ((roundFailed_ && !o_.keepGoing) || round_ >= o_.count || outputFailures_.any()) {
        finishing_ = true;
        return;
    }
    for (auto& s : stations_) s->phase = Phase::Idle;
    // The next radios' Ready lines, as between the units of a one-port run.
    for (auto& s : stations_) s->display->tick();
    if (o_.noWait)
        startRound();
    else
        waitForNext();
}

void Gang::waitForNext() {
    waiting_ = true;
    if (io_.discardInput) io_.discardInput();
    display_->note("connect the radios of round " + std::to_string(round_ + 1) + " of " + std::to_string(o_.count) +
                   " and press Enter (Ctrl-C ends the run)");
}

void Gang::pollEnter() {
    const InputEvent e = io_.pollInput ? io_.pollInput() : InputEvent::Ended;
    if (e == InputEvent::Nothing) return;
    waiting_ = false;
    if (e == InputEvent::Line) {
        startRound();
        return;
    }
    display_->error("input ended before round " + std::to_string(round_ + 1));
    setStatus(kExitInputEnded);
    finishing_ = true;
}

void Gang::beginUnit(Station& s) {
    s.phase = Phase::Running;
    s.outcome.clear();
    s.finishSteps = 0;
    s.startTick = platform::tickCount();
    s.startWall = io_.wallClock ? io_.wallClock() : wallClockNow();
    s.startBytes = s.meter.bytesWritten;
    s.firstAck.reset();
    s.blocks = 0;
    s.lastTenth = 0;
    s.lastDraw.reset();
    s.lastLabel.clear();
}

void Gang::endUnit(Station& s, const char* result, std::int32_t code, int status, const char* cancelCause) {
    s.phase = Phase::Ended;
    UnitReport r;
    r.unit = s.unitsEnded + 1;
    r.result = result;
    r.errorCode = code;
    r.exitStatus = status;
    r.port = s.engine->portNumber();
    r.device = s.engine->link().devicePath();
    r.start = s.startWall;
    r.end = io_.wallClock ? io_.wallClock() : wallClockNow();
    r.bytesSent = s.meter.bytesWritten - s.startBytes;
    r.blocks = s.blocks;
    r.durationMs = platform::tickCount() - s.startTick;
    r.portName = s.target.label;
    r.round = round_;
    s.pendingTraceNote = fillCause(r, *s.engine, text_, code, cancelCause, s.cancelState);
    ++s.unitsEnded;
    if (report_.isOpen() && !report_.append(reportLine(r) + "\n")) outputFailures_.failed("report", report_.failure());
}

void Gang::onError(Station& s, std::int32_t code) {
    const int status = exitStatusForError(code);
    const std::string where = "[" + s.target.label + "] ";
    if (code == seq::number(seq::Error::ComOpen) && display_->verbose()) {
        const std::string& path = s.engine->link().devicePath();
        display_->error(where + "cannot open " + (path.empty() ? std::string("no device") : path) + ": " +
                        openFailureHint(s.engine->link().lastError()));
    }
    const std::string unit = "unit " + std::to_string(s.unitsEnded + 1);
    if (s.phase == Phase::Running) {
        endUnit(s, "failed", code, status);
        ++s.summary.failed;
        s.summary.failures.push_back("round " + std::to_string(round_) + ": " + errorName(code));
    }
    s.outcome = "failed: " + std::string(errorName(code));
    display_->error(where + unit + " failed: " + errorName(code) + " (exit status " + std::to_string(status) + ")");
    if (display_->verbose() && code != seq::number(seq::Error::ComOpen)) {
        const seq::Failure& f = s.engine->failure();
        display_->error(where + unit + ": " + seq::describe(f, stateName(text_, f.state)));
    }
    setStatus(status);
    roundFailed_ = true;
}

void Gang::onCancelled(Station& s) {
    const std::string where = "[" + s.target.label + "] ";
    const std::string unit = "unit " + std::to_string(s.unitsEnded + 1);
    const bool running = s.phase == Phase::Running;
    if (running) {
        ++s.summary.failed;
        s.summary.failures.push_back("round " + std::to_string(round_) + (s.watchdogFired ? ": timeout" : ": cancelled"));
    }
    if (s.watchdogFired) {
        s.watchdogFired = false;
        if (running) endUnit(s, "cancelled", seq::number(seq::Error::None), kExitWatchdog, "watchdog");
        s.outcome = "cancelled: timeout";
        display_->error(where + unit + " cancelled: it took longer than " + std::to_string(o_.timeoutSeconds) +
                        " s (--timeout), in state " + std::to_string(s.cancelState) + " (" +
                        stateName(text_, s.cancelState) + ") (exit status " + std::to_string(kExitWatchdog) + ")");
        setStatus(kExitWatchdog);
        roundFailed_ = true;
        return;
    }
    const int status = status_ >= 0 ? status_ : exitStatusForSignal(io_.stop ? io_.stop->signal.load() : 0);
    if (running) endUnit(s, "cancelled", seq::number(seq::Error::None), status, "signal");
    s.outcome = "cancelled";
    display_->note(where + unit + " cancelled");
}

// A unit that outlasts --timeout is cancelled the way its Cancel button does;
// the other ports go on.
void Gang::checkWatchdog(Station& s) {
    if (s.phase != Phase::Running || o_.timeoutSeconds == 0 || s.watchdogFired) return;
    if (platform::tickCount() - s.startTick < o_.timeoutSeconds * 1000u || !s.engine->canCancel()) return;
    s.watchdogFired = true;
    s.cancelState = s.engine->state();
    s.display->cancelClicked();
}

void Gang::flushTraceNote(Station& s) {
    if (s.pendingTraceNote.empty()) return;
    if (s.traceNote) s.traceNote(s.pendingTraceNote);
    s.pendingTraceNote.clear();
}

void Gang::showStatus(Station& s) {
    if (display_->quiet()) return;
    // The radio's number as its log shows it.
    const std::string unit = "No." + std::to_string(s.engine->unitCount() + 1) + "  ";
    if (s.phase != Phase::Running) {
        if (display_->terminal())
            display_->setStatus(s.index, s.outcome.empty() ? (s.phase == Phase::Pending ? "starting" : "idle")
                                                           : s.outcome);
        return;
    }
    ProgressSnapshot p;
    p.progress = s.engine->progress();
    if (s.engine->state() >= seq::State::RomW_Setup) {
        p.blocksAcked = s.engine->blocksAcked();
        p.blocksToSend = s.engine->blocksToSend();
        if (s.firstAck && p.blocksAcked >= kMinAcksForEstimate)
            p.msLeft = estimateMsLeft(platform::tickCount() - *s.firstAck, p.blocksAcked - 1, p.blocksToSend - 1);
    }
    const std::string label = s.log.pendingLine();
    if (display_->terminal()) {
        // A new step's line shows at once; figures at most ten times a second.
        const std::uint32_t now = platform::tickCount();
        if (label == s.lastLabel && s.lastDraw && now - *s.lastDraw < kRedrawMs) return;
        s.lastLabel = label;
        s.lastDraw = now;
        const int width = display_->statusWidth() - static_cast<int>(unit.size());
        display_->setStatus(s.index, unit + formatProgressBar(label, p, width));
        return;
    }
    if (p.blocksToSend <= 0) return;
    const int tenth = percentOf(p.progress) / 10;
    if (tenth <= s.lastTenth) return;
    s.lastTenth = tenth;
    display_->progressLine(s.index, (label.empty() ? std::string() : label + " ") + formatProgressLine(p));
}

}  // namespace

int runGang(const Options& options, FlashIo& io, const GangHooks& hooks) {
    std::string why, portProblem;
    const std::int32_t port = defaultPort(io.settingsPath, &portProblem);
    if (!portProblem.empty() && options.ports.empty() && io.err)
        *io.err << kProgramName << ": warning: " << portProblem << "\n";
    std::vector<GangTarget> targets = resolveTargets(options, port, why);
    if (targets.empty()) {
        if (io.err)
            *io.err << kProgramName << ": " << why << "\nTry '" << kProgramName << " --help' for more information.\n";
        return kExitUsage;
    }
    Gang gang(options, io, hooks, std::move(targets));
    return gang.run();
}

}  // namespace cli
