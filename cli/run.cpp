#include "cli/run.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "cli/exitStatus.h"
#include "cli/hints.h"
#include "cli/printingLog.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "cli/rounds.h"
#include "cli/unitRecord.h"
#include "platform/appendFile.h"
#include "platform/portSurvey.h"
#include "platform/printable.h"
#include "platform/tick.h"
#include "seq/engine.h"
#include "shell/gang.h"
#include "shell/stationRecord.h"
#include "shell/unitRecorder.h"
#include "shell/wallClock.h"
#include "shell/portArrival.h"
#include "shell/ports.h"
#include "shell/statusDisplay.h"
#include "shell/writer.h"
#include "text/textStore.h"
#include "text/ovlLines.h"

namespace cli {

namespace {

using shell::wallClockNow;

constexpr int kMaxFinishSteps = 8;
constexpr std::int32_t kMinAcksForEstimate = 5;
constexpr std::uint32_t kRedrawMs = 100;  // Standby or Completed reach Ready in one step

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

// The window's Ready block asks for its OK button; the command line says
// what it does instead.
constexpr char kWindowStartLine[] = "Then Push [OK] to Start Writing.";

enum class Phase { Idle, Pending, Running, Ended };

struct Station {
    Station(GangTarget t, std::size_t i, PrintingLog::Printer printer)
        : target(std::move(t)), index(i), log(std::move(printer)) {}

    GangTarget target;
    std::size_t index;
    shell::PortPlan plan;  // what its opener was made from
    PrintingLog log;
    DeviceMeter meter;
    shell::TraceNote traceNote;
    std::string pendingTraceNote;  // the unit's last trace line, once its port is closed
    // An error heard in the tick under way, said once the tick has framed it
    // in the log, so what the run says of it follows the frame.
    std::optional<shell::ErrorReport> heardError;
    std::int32_t unitsEnded = 0;   // the running unit's number is one more
    bool watchdogFired = false;
    std::int32_t cancelState = 0;  // the state a cancel stopped
    std::unique_ptr<shell::Writer> writer;
    // --wait-for-port: the device looked for before each unit, and whether
    // the wait for it has been said.
    std::unique_ptr<shell::PortArrival> arrival;
    bool waitingForDevice = false;
    // The failure recorder's memory of the running unit, and what was said
    // about it beside the exchange (a failed open's explanation).
    std::shared_ptr<shell::UnitRecorder> recorder;
    std::vector<std::string> unitNotes;
    std::string failureRecord;  // the last failed unit's record, to be named
    // The adapter's identity, looked up once its device has opened.
    std::optional<shell::AdapterIdentity> adapter;
    bool slowNoted = false;  // the slow-acknowledgement note has been given

    Phase phase = Phase::Idle;
    std::string outcome;  // of its last unit, for its line on the terminal
    PortSummary summary;
    int finishSteps = 0;  // steps towards Ready since the outcome

    // Lines off and port closed (or, should the engine not get there, given
    // up): Ready closes the port on its first step.
    bool backInReady() const { return writer->restingInReady() || finishSteps >= kMaxFinishSteps; }

    // The unit being written, and how its progress was last shown.
    UnitRecord unit;
    int lastTenth = 0;
    std::optional<std::uint32_t> lastDraw;
    std::string lastLabel;
};

class Run {
public:
    Run(const Options& o, FlashIo& io, std::vector<GangTarget> targets, RunDisplay& display, const RunShape& shape)
        : o_(o),
          io_(io),
          shape_(shape),
          display_(display),
          loop_(io.loop ? *io.loop : platform::mainLoop()),
          rounds_(o.count, o.keepGoing, o.noWait) {
        for (std::size_t i = 0; i < targets.size(); ++i)
            stations_.push_back(std::make_unique<Station>(std::move(targets[i]), i, [this, i](const std::string& line) {
                display_.logLine(i, line == kWindowStartLine ? startLine() : line);
            }));
    }

    int run();

private:
    // In place of the window's OK line: a unit of the round under way
    // starts at once, the next round's after Enter unless --no-wait.
    std::string startLine() const {
        return rounds_.startsAtOnce() ? "Writing starts at once." : "Then press Enter to start writing.";
    }
    bool openReport();
    bool wire(Station& s);
    bool runBeats();
    platform::TickNeed needOf(Station& s);
    void onTick(shell::Gang& gang);
    void tickStation(Station& s);
    // The writer's tick, then what the run does of an error it met.
    void tickWriter(Station& s);
    void finishStep(Station& s);
    // True in the beat that handles the first stop request.
    bool handleStop();
    void advanceRounds();
    void startRound(bool now);
    void endRound();
    void waitForNext();
    void pollEnter();
    // Whether the port's device is there to start a unit (always, without
    // --wait-for-port); says once that it waits.
    bool deviceThere(Station& s);
    void beginUnit(Station& s);
    // `cancelCause` names what cancelled a unit ("watchdog", "signal").
    void endUnit(Station& s, const UnitOutcome& outcome);
    void onUnitWritten(Station& s, std::int32_t unit);
    void onError(Station& s, const shell::ErrorReport& error);
    void onCancelled(Station& s);
    void checkWatchdog(Station& s);
    void flushTraceNote(Station& s);
    // Says the station record's first failure, once; the run goes on.
    void sayStationFailure();
    void showStatus(Station& s);
    bool allReady() const;
    void setStatus(int status) {
        if (status_ < 0) status_ = status;
    }

    const Options& o_;
    FlashIo& io_;
    const RunShape& shape_;
    RunDisplay& display_;
    platform::RunLoop& loop_;
    std::vector<std::unique_ptr<Station>> stations_;
    text::TextStore text_;
    platform::AppendFile report_;
    std::unique_ptr<shell::StationRecord> station_;
    shell::Provenance provenance_;
    OutputFailures outputFailures_{[this](const std::string& why) { display_.error(why); }};
    platform::Heartbeat ownHeartbeat_;
    platform::Heartbeat* heartbeat_ = nullptr;
    std::vector<platform::TickNeed> needs_;

    int status_ = -1;  // the exit status, once an outcome has fixed it
    Rounds rounds_;
    bool finishing_ = false;
    bool stopHandled_ = false;
    bool done_ = false;
};

bool Run::openReport() {
    if (o_.reportFile.empty()) return true;
    // Appended: a production line keeps one report across runs.
    if (report_.open(o_.reportFile, "report file")) return true;
    display_.error(report_.failure());
    return false;
}

bool Run::wire(Station& s) {
    shell::PortPlan plan;
    plan.ports = shape_.ports;
    plan.simulate = s.target.simulated;
    plan.faults = s.target.faults;
    plan.devicePath = s.target.simulated ? std::string() : s.target.device;
    plan.survey = io_.portSurvey ? io_.portSurvey : &platform::systemPortSurvey();
    plan.traceFile = o_.traceFile;
    // One trace per port, so each file reads as one conversation.
    if (shape_.gang && !o_.traceFile.empty()) plan.traceFile += "." + fileSafe(s.target.label);
    plan.traceMaxBytes = o_.traceMaxBytes;
    plan.onTraceFailed = [this, file = plan.traceFile](const std::string& why) { outputFailures_.failed(file, why); };
    if (!shape_.gang) plan.simulatedRadio = io_.simulatedRadio;
    plan.decorate = [this, &s](std::unique_ptr<platform::SerialDevice> device) -> std::unique_ptr<platform::SerialDevice> {
        if (io_.decorateDevice) device = io_.decorateDevice(std::move(device));
        return std::make_unique<MeteredDevice>(std::move(device), s.meter);
    };
    if (station_) {
        s.recorder = std::make_shared<shell::UnitRecorder>();
        plan.recorder = s.recorder;
    }
    s.plan = plan;
    shell::PortProblem problem;
    shell::Writer::Setup setup;
    setup.ports = shell::makePortOpener(plan, problem, &s.traceNote);
    if (!setup.ports) {
        display_.error(s.index, problem.why);
        return false;
    }
    const std::int32_t port = s.target.port;
    setup.portNumber = [port] { return port; };
    setup.timerHost = &loop_;
    setup.portPlan = plan;
    setup.portSurvey = io_.portSurvey ? io_.portSurvey : &platform::systemPortSurvey();
    setup.connectAttempts = o_.connectAttempts;
    if (io_.image) setup.image = *io_.image;
    // In a gang a drain that held the thread would hold every other port
    // with it; one port keeps the engine's own pause.
    setup.drainInSteps = shape_.gang;

    shell::Writer::Events events;
    Station* sp = &s;
    events.onUnitWritten = [this, sp](std::int32_t unit) { onUnitWritten(*sp, unit); };
    events.onError = [this, sp](const shell::ErrorReport& error) {
        // The built-in image's check: the process aborts as this returns.
        if (error.code == seq::Error::None) display_.error(error.box.caption + ": " + error.box.text);
        else sp->heardError = error;
    };
    events.onCancelled = [this, sp] { onCancelled(*sp); };
    // Said, and marked in the trace between the two attempts' line changes.
    events.onConnectRetry = [this, sp](std::int32_t attempt) {
        const std::string line = "no answer from the radio, trying again (attempt " + std::to_string(attempt) + ")";
        if (sp->traceNote) sp->traceNote("NOTE " + line);
        display_.note(sp->index, line);
    };
    if (o_.waitForPort)
        s.arrival = std::make_unique<shell::PortArrival>(
            port, plan, *setup.portSurvey, io_.deviceWatch ? io_.deviceWatch : shell::DeviceWatchMaker(platform::makeSystemDeviceWatch));
    s.writer = std::make_unique<shell::Writer>(text_, s.log, std::move(setup), std::move(events));
    s.summary.label = s.target.label;
    return true;
}

int Run::run() {
    if (!openReport()) return kExitSetup;
    text_.attach(OvlLines, OvlLineCount);
    heartbeat_ = io_.heartbeat ? io_.heartbeat : &ownHeartbeat_;
    provenance_ = io_.provenance ? *io_.provenance : shell::systemProvenance(toolVersion(), "cli");
    if (!io_.stationDirectory.empty()) {
        station_ = std::make_unique<shell::StationRecord>(io_.stationDirectory);
        // Its thread wakes the beat to have a failure said.
        station_->setWake([hb = heartbeat_] { hb->wake(); });
    }
    for (auto& s : stations_)
        if (!wire(*s)) return kExitSetup;

    // A signal wakes the heartbeat that this run sleeps on.
    platform::Heartbeat* signalled = nullptr;
    if (io_.stop) signalled = io_.stop->heartbeat.exchange(heartbeat_);
    const bool finished = runBeats();
    if (io_.stop) io_.stop->heartbeat.store(signalled);

    // Whatever ended the run, no radio may stay in boot mode.
    for (auto& s : stations_) {
        s->writer->release();
        flushTraceNote(*s);
        s->log.flush();
    }
    // Every unit's line is in the record before the run ends.
    if (station_) {
        station_->flush();
        sayStationFailure();
    }
    display_.clear();
    if (!finished) {
        display_.error("gave up after " + std::to_string(io_.maxRunMs) + " ms");
        setStatus(kExitSetup);
    }
    if (!shape_.gang) {
        if (io_.finalLog) *io_.finalLog = stations_.front()->log.text();
        if (io_.finalMeter) *io_.finalMeter = stations_.front()->meter;
    }
    if (status_ < 0) {
        bool all = true;
        for (const auto& s : stations_) all = all && (o_.count == 0 || s->unitsEnded == o_.count);
        status_ = all ? kExitOk : kExitSetup;
    }
    status_ = outputFailures_.exitStatus(status_);
    std::vector<PortSummary> rows;
    for (const auto& s : stations_) rows.push_back(s->summary);
    display_.summary(rows, status_, o_.keepGoing);
    return status_;
}

// One wait for every port at once (shell::Gang), with the run's own needs:
// a unit to start, a signal to handle, the steps back to Ready, Enter to
// look for where nothing signals it, and the run's time limit.
bool Run::runBeats() {
    shell::Gang gang(*heartbeat_, loop_, stations_.size());
    const std::uint32_t start = platform::tickCount();
    const bool limited = io_.maxRunMs != kNoRunLimit;
    for (;;) {
        if (done_) return true;
        shell::Gang::Own own;
        if (limited) {
            const std::uint32_t elapsed = platform::tickCount() - start;
            if (elapsed >= io_.maxRunMs) return false;
            own.withinMs = io_.maxRunMs - elapsed;
        }
        const bool stopUnseen = io_.stop && io_.stop->count != 0 && !stopHandled_;
        const bool waiting = rounds_.waiting();
        own.again = finishing_ || stopUnseen || (waiting && io_.inputHandle == platform::kNoHandle);
        const platform::NativeHandle input[] = {io_.inputHandle};
        if (waiting && io_.inputHandle != platform::kNoHandle) own.extras = input;
        needs_.clear();
        for (auto& s : stations_) needs_.push_back(needOf(*s));
        const platform::Heartbeat::Woke woke = gang.beat(needs_, own);
        // Nothing could ever wake a virtual clock: the run would hang.
        if (woke.never) return false;
        onTick(gang);
    }
}

platform::TickNeed Run::needOf(Station& s) {
    platform::TickNeed need;
    // Waiting for its device: until the watch hears of a change.
    if (!stopHandled_ && s.phase == Phase::Pending && s.waitingForDevice) {
        need.input = s.arrival->prepareWait();
        return need;
    }
    // On the way back to Ready, or to be started: step by itself.
    if (stopHandled_ || s.phase == Phase::Ended || s.phase == Phase::Pending) {
        need.again = !s.backInReady() || s.phase == Phase::Pending;
        return need;
    }
    need = s.writer->tickNeed();
    // The watchdog's moment is a countdown of its own.
    if (s.phase == Phase::Running && o_.timeoutSeconds != 0 && !s.watchdogFired && !need.again) {
        const std::uint32_t limitMs = o_.timeoutSeconds * 1000u;
        const std::uint32_t ran = platform::tickCount() - s.unit.startTick();
        const std::uint32_t left = ran < limitMs ? limitMs - ran : 0;
        need.withinMs = need.withinMs ? std::min(*need.withinMs, left) : left;
    }
    return need;
}

// One beat's work: a stop first, then the ports whose moment has come,
// then the rounds.
void Run::onTick(shell::Gang& gang) {
    if (done_) return;
    sayStationFailure();
    // A stop changes what every port does next: each steps at once.
    const bool stopped = handleStop();
    // Back in Ready after the last unit or a stop: the run is over.
    if (!done_ && finishing_ && allReady()) done_ = true;
    if (!done_) {
        for (auto& s : stations_) {
            if (!stopped && !gang.due(s->index)) continue;
            tickStation(*s);
            gang.stepped(s->index);
        }
        if (!finishing_) advanceRounds();
    }
    for (auto& s : stations_) showStatus(*s);
    display_.draw();
    if (io_.onTick && !shape_.gang) {
        Station& s = *stations_.front();
        RunView view{s.writer->engine(), s.meter, s.unitsEnded + 1, io_.stop};
        io_.onTick(view);
    }
    if (shape_.hooks && shape_.hooks->onTick) {
        GangView view;
        for (const auto& s : stations_) view.engines.push_back(&s->writer->engine());
        view.round = rounds_.number();
        view.steps = gang.steps();
        view.stop = io_.stop;
        shape_.hooks->onTick(view);
    }
}

bool Run::allReady() const {
    for (const auto& s : stations_)
        if (!s->backInReady()) return false;
    return true;
}

void Run::tickStation(Station& s) {
    // A unit that has its outcome only goes back to Ready: its log ends with
    // the outcome until the next round shows Ready.
    if (finishing_ || stopHandled_ || s.phase == Phase::Ended) {
        finishStep(s);
        if (s.backInReady()) flushTraceNote(s);
        return;
    }
    checkWatchdog(s);
    tickWriter(s);
    if (s.writer->state() == seq::State::Ready) flushTraceNote(s);
    if (s.phase == Phase::Pending && s.writer->state() == seq::State::Ready && !finishing_ && deviceThere(s)) {
        beginUnit(s);
        s.writer->startClicked();
    }
    if (s.phase == Phase::Running && s.writer->state() >= seq::State::RomW_Setup)
        s.unit.blocksAcked(s.writer->blocksAcked(), platform::tickCount());
}

void Run::tickWriter(Station& s) {
    s.writer->tick();
    if (!s.heardError) return;
    const shell::ErrorReport error = std::move(*s.heardError);
    s.heardError.reset();
    onError(s, error);
}

void Run::finishStep(Station& s) {
    // Only the way back to Ready is stepped, and no box shows.
    if (s.backInReady()) return;
    ++s.finishSteps;
    s.writer->stepTowardsReady();
}

bool Run::handleStop() {
    if (!io_.stop || io_.stop->count == 0) return false;
    bool now = false;
    if (!stopHandled_) {
        now = true;
        stopHandled_ = true;
        setStatus(exitStatusForSignal(io_.stop->signal));
        rounds_.stopWaiting();
        // Every port like its Cancel button: lines off and the port closed.
        for (auto& s : stations_) {
            s->cancelState = seq::number(s->writer->state());
            if (s->phase == Phase::Running && !finishing_ && s->writer->canCancel()) s->writer->cancelClicked();
            if (s->phase != Phase::Ended) s->phase = Phase::Idle;
        }
        finishing_ = true;
    }
    // A second signal only hurries: the first one's cancels closed the ports.
    if (io_.stop->count >= 2) done_ = true;
    return now;
}

void Run::advanceRounds() {
    if (rounds_.waiting()) {
        pollEnter();
        return;
    }
    if (!rounds_.running()) {
        if (rounds_.number() == 0) startRound(false);
        return;
    }
    for (const auto& s : stations_)
        if (s->phase != Phase::Ended || !s->backInReady()) return;
    endRound();
}

// `now`: the ports already in Ready start in this very tick.
void Run::startRound(bool now) {
    rounds_.start();
    for (auto& s : stations_) {
        s->phase = Phase::Pending;
        if (now && s->writer->state() == seq::State::Ready && deviceThere(*s)) {
            beginUnit(*s);
            s->writer->startClicked();
        }
    }
}

void Run::endRound() {
    const Rounds::Next next = rounds_.end(outputFailures_.any());
    if (next == Rounds::Next::EndRun) {
        finishing_ = true;
        return;
    }
    for (auto& s : stations_) {
        s->phase = Phase::Idle;
        flushTraceNote(*s);
    }
    // The next radios' Ready lines, as the window shows them between units.
    for (auto& s : stations_) tickWriter(*s);
    if (next == Rounds::Next::StartNow)
        startRound(true);
    else
        waitForNext();
}

void Run::waitForNext() {
    if (io_.discardInput) io_.discardInput();
    // The radio as the log numbers it: a failed unit is not a radio written.
    display_.prompt(rounds_.number() + 1, o_.count, stations_.front()->writer->unitCount() + 1);
}

void Run::pollEnter() {
    const InputEvent e = io_.pollInput ? io_.pollInput() : InputEvent::Ended;
    if (e == InputEvent::Nothing) return;
    rounds_.stopWaiting();
    display_.answered();
    if (e == InputEvent::Line) {
        startRound(false);
        return;
    }
    display_.error("input ended before " +
                   display_.awaited(rounds_.number() + 1, stations_.front()->writer->unitCount() + 1));
    setStatus(kExitInputEnded);
    finishing_ = true;
}

bool Run::deviceThere(Station& s) {
    if (!s.arrival) return true;
    using Status = shell::PortArrival::Status;
    const Status st = s.waitingForDevice ? s.arrival->changed() : s.arrival->look();
    if (st == Status::Absent || st == Status::Settling) {
        if (!s.waitingForDevice)
            display_.note(s.index, "waiting for " + display_.deviceOf(s.arrival->device().path, s.target.port) +
                                       " to be plugged in");
        s.waitingForDevice = true;
        if (const std::string why = s.arrival->newSlowLook(); !why.empty())
            display_.note(s.index, platform::printable("cannot watch for " +
                                                       display_.deviceOf(s.arrival->device().path, s.target.port) +
                                                       " (" + why + "): looking for it once a second"));
        return false;
    }
    if (st == Status::CannotWatch)
        display_.error(s.index, "cannot wait for " + display_.deviceOf(s.arrival->device().path, s.target.port) +
                                    ": " + s.arrival->why());
    s.waitingForDevice = false;
    return true;
}

void Run::beginUnit(Station& s) {
    s.phase = Phase::Running;
    s.outcome.clear();
    s.finishSteps = 0;
    s.unit.begin(platform::tickCount(), io_.wallClock ? io_.wallClock() : wallClockNow(), s.meter);
    s.unitNotes.clear();
    s.lastTenth = 0;
    s.lastDraw.reset();
    s.lastLabel.clear();
}

void Run::endUnit(Station& s, const UnitOutcome& outcome) {
    s.phase = Phase::Ended;
    const std::string device = s.writer->devicePath();
    const platform::AdapterLatency adapter =
        io_.adapterLatency ? io_.adapterLatency(device) : platform::adapterLatency(device);
    UnitEnd end = s.unit.close(s.unitsEnded + 1, outcome, *s.writer, s.meter, text_, adapter,
                               io_.wallClock ? io_.wallClock() : wallClockNow(), platform::tickCount());
    // Once per port and run: a bench of slow units is not flooded.
    if (!end.advice.empty() && !s.slowNoted) {
        s.slowNoted = true;
        for (const std::string& line : end.advice) display_.note(s.index, line);
    }
    if (shape_.gang) {
        end.report.portName = s.target.label;
        end.report.round = rounds_.number();
    }
    s.pendingTraceNote = std::move(end.traceNote);
    ++s.unitsEnded;
    shell::UnitReport& r = end.report;
    if (provenance_.imageSum.empty())
        provenance_.imageSum =
            shell::imageSumText(s.writer->engine().image().sum(seq::kSumFirstAddress, seq::kSumLastAddress));
    r.provenance = provenance_;
    const std::int32_t code = outcome.code;
    const platform::PortSurvey& survey = io_.portSurvey ? *io_.portSurvey : platform::systemPortSurvey();
    if (!report_.isOpen()) {
        // The station record looks the adapter up on its own thread: listing
        // the ports would hold every other port of a gang.
        if (!station_) return;
        std::optional<shell::StationRecord::Failure> failure;
        if (s.recorder && code != seq::number(seq::Error::None)) {
            const std::string label = s.target.label.empty() ? "COM" + std::to_string(r.port) : s.target.label;
            failure = shell::StationRecord::Failure{shell::failureFileName(r.end, label, seq::errorName(code)),
                                                    s.recorder->text(), s.unitNotes, s.pendingTraceNote};
        }
        s.failureRecord = station_->unit(std::move(r), &survey, std::move(failure));
        return;
    }
    // A --report file takes the line in place of the station record; its
    // adapter is looked up here, once per port and run.
    if (!s.adapter) {
        const bool listed = r.device != kSimulatedPath && survey.present;
        s.adapter = listed ? shell::adapterIdentity(r.device, survey.present()) : shell::AdapterIdentity{};
    }
    r.adapter = *s.adapter;
    const std::string line = reportLine(r);
    if (!report_.append(line + "\n")) outputFailures_.failed("report", report_.failure());
    if (station_ && s.recorder && code != seq::number(seq::Error::None)) {
        const std::string label = s.target.label.empty() ? "COM" + std::to_string(r.port) : s.target.label;
        s.failureRecord = station_->recordFailure(
            shell::failureFileName(r.end, label, seq::errorName(code)),
            shell::failureRecordText(line, s.recorder->text(), s.unitNotes, s.pendingTraceNote));
    }
}

void Run::sayStationFailure() {
    if (!station_) return;
    if (const std::string why = station_->takeFailure(); !why.empty())
        display_.error(why + " (the writes go on; --station-record off turns the record off)");
}

void Run::onUnitWritten(Station& s, std::int32_t unit) {
    if (s.phase != Phase::Running) return;
    s.outcome = "No." + std::to_string(unit) + " written";
    endUnit(s, {"written", seq::number(seq::Error::None), kExitOk});
    ++s.summary.written;
}

void Run::onError(Station& s, const shell::ErrorReport& error) {
    // The log carries the box's text and the explanation of a failed open;
    // with -q, which shows no log, they go to the error stream.
    if (display_.quiet()) display_.error(s.index, error.box.text);
    for (const std::string& l : error.explanation) {
        if (s.traceNote) s.traceNote("NOTE " + l);
        if (display_.quiet()) display_.error(s.index, l);
        if (s.recorder) s.unitNotes.push_back(l);
    }
    if (error.endsProgram) {
        setStatus(kExitOk);  // an error text that ends the program ends it normally
        finishing_ = true;
        return;
    }
    const std::int32_t code = seq::number(error.code);
    const int status = exitStatusForError(code);
    if (code == seq::number(seq::Error::ComOpen) && display_.verbose())
        display_.error(s.index, "cannot open " +
                                    display_.deviceOf(platform::printable(s.writer->devicePath()), s.writer->portNumber()) +
                                    ": " + openFailureHint(s.writer->portNumber(), s.writer->portError(),
                                                           s.writer->devicePath(), s.plan,
                                                           io_.portSurvey ? *io_.portSurvey : platform::systemPortSurvey()));
    const std::string unit = "unit " + std::to_string(s.unitsEnded + 1);
    const bool running = s.phase == Phase::Running;
    if (running) {
        endUnit(s, {"failed", code, status});
        ++s.summary.failedOrTimedOut;
        s.summary.unitFailed("round " + std::to_string(rounds_.number()) + ": " + errorName(code));
    }
    s.outcome = "failed: " + std::string(errorName(code));
    display_.error(s.index, unit + " failed: " + errorName(code) + " (exit status " + std::to_string(status) + ")");
    if (display_.verbose() && code != seq::number(seq::Error::ComOpen)) {
        const seq::Failure& f = s.writer->failure();
        display_.error(s.index, unit + ": " + platform::printable(seq::describe(f, stateName(text_, f.state))));
    }
    if (!s.failureRecord.empty()) display_.error(s.index, shell::failureRecordLine(std::exchange(s.failureRecord, {})));
    setStatus(status);
    rounds_.unitFailed();
    if (!running) finishing_ = true;
}

void Run::onCancelled(Station& s) {
    const std::string unit = "unit " + std::to_string(s.unitsEnded + 1);
    const bool running = s.phase == Phase::Running;
    if (running) {
        s.summary.unitFailed("round " + std::to_string(rounds_.number()) +
                             (s.watchdogFired ? ": timeout" : ": cancelled"));
    }
    if (s.watchdogFired) {
        s.watchdogFired = false;
        if (running) {
            endUnit(s, {"cancelled", seq::number(seq::Error::None), kExitWatchdog, "watchdog", s.cancelState});
            ++s.summary.failedOrTimedOut;
        }
        s.outcome = "cancelled: timeout";
        display_.error(s.index, unit + " cancelled: it took longer than " + std::to_string(o_.timeoutSeconds) +
                                    " s (--timeout), in state " + std::to_string(s.cancelState) + " (" +
                                    stateName(text_, s.cancelState) + ") (exit status " +
                                    std::to_string(kExitWatchdog) + ")");
        setStatus(kExitWatchdog);
        rounds_.unitFailed();
        return;
    }
    const int status = status_ >= 0 ? status_ : exitStatusForSignal(io_.stop ? io_.stop->signal.load() : 0);
    if (running) endUnit(s, {"cancelled", seq::number(seq::Error::None), status, "signal", s.cancelState});
    s.outcome = "cancelled";
    display_.note(s.index, unit + " cancelled");
}

// A unit that outlasts --timeout is cancelled the way its Cancel button
// does; the other ports go on.
void Run::checkWatchdog(Station& s) {
    if (s.phase != Phase::Running || o_.timeoutSeconds == 0 || s.watchdogFired) return;
    if (platform::tickCount() - s.unit.startTick() < o_.timeoutSeconds * 1000u || !s.writer->canCancel()) return;
    s.watchdogFired = true;
    s.cancelState = seq::number(s.writer->state());
    s.writer->cancelClicked();
}

// The unit's closing trace line, after the last of its traffic.
void Run::flushTraceNote(Station& s) {
    if (s.pendingTraceNote.empty()) return;
    if (s.traceNote) s.traceNote(s.pendingTraceNote);
    s.pendingTraceNote.clear();
}

void Run::showStatus(Station& s) {
    if (display_.quiet()) return;
    if (s.phase != Phase::Running || finishing_) {
        if (display_.terminal())
            display_.idle(s.index, s.outcome.empty() ? (s.phase == Phase::Pending ? "starting" : "idle") : s.outcome);
        return;
    }
    ProgressSnapshot p;
    p.progress = s.writer->progress();
    if (s.writer->state() >= seq::State::RomW_Setup) {
        p.blocksAcked = s.writer->blocksAcked();
        p.blocksToSend = s.writer->blocksToSend();
        // The rate from the first acknowledgement on: the wait for the first
        // one is no measure of the others.
        if (s.unit.firstAck() && p.blocksAcked >= kMinAcksForEstimate)
            p.msLeft =
                estimateMsLeft(platform::tickCount() - *s.unit.firstAck(), p.blocksAcked - 1, p.blocksToSend - 1);
    }
    const std::string label = s.log.pendingLine();
    if (display_.terminal()) {
        // A new line shows at once; figures at most ten times a second.
        const std::uint32_t now = platform::tickCount();
        if (label == s.lastLabel && s.lastDraw && now - *s.lastDraw < kRedrawMs) return;
        s.lastLabel = label;
        s.lastDraw = now;
        display_.bar(s.index, s.writer->unitCount() + 1, label, p);
        return;
    }
    // Plain output: one line each tenth of the blocks.
    if (p.blocksToSend <= 0) return;
    const int tenth = percentOf(p.progress) / 10;
    if (tenth <= s.lastTenth) return;
    s.lastTenth = tenth;
    display_.progressLine(s.index, (label.empty() ? std::string() : label + " ") + formatProgressLine(p));
}

}  // namespace

int runTargets(const Options& options, FlashIo& io, std::vector<GangTarget> targets, RunDisplay& display,
               const RunShape& shape) {
    Run run(options, io, std::move(targets), display, shape);
    return run.run();
}

}  // namespace cli
