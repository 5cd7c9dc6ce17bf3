#include "ui/gangForm.h"

#include <algorithm>
#include <utility>

#include "platform/printable.h"
#include "platform/tick.h"
#include "seq/engine.h"
#include "shell/environment.h"
#include "shell/portArrival.h"
#include "shell/portAdvice.h"
#include "shell/stationRecord.h"
#include "shell/statusDisplay.h"
#include "shell/unitLedger.h"
#include "shell/textLog.h"
#include "shell/writer.h"
#include "text/textStore.h"
#include "ui/tickLoop.h"
#include "ui/unitEnd.h"
#include "ui/writerSetup.h"

namespace ui {

namespace {

// A port's log, with a count of its changes, so the row and the pane are
// brought up to date only when it has changed.
class CountedLog final : public TextLog {
public:
    void setText(const std::string& t) override {
        TextLog::setText(t);
        ++version;
    }
    void appendLine(const std::string& l) override {
        TextLog::appendLine(l);
        ++version;
    }
    void extendLastLine(const std::string& m) override {
        TextLog::extendLastLine(m);
        ++version;
    }
    void removeFirstRow() override {
        TextLog::removeFirstRow();
        ++version;
    }
    // Starts at 0 while the versions compared with it start at ~0, so the first refreshPort()
    // copies the log even when nothing has been written to it.
    std::uint64_t version = 0;
};

// True for an empty string too. The unsigned cast matters where char is signed: bytes from 0x80 up
// would be negative there and count as blank.
bool blank(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

std::string trimmedLine(std::string s) {
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.pop_back();
    std::size_t b = 0;
    while (b < s.size() && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    return s.substr(b);
}

// Searches from the end, so a log of "Writing" followed by an empty line gives "Writing"; empty
// when no line has any text.
std::string lastWords(const TextLog& log) {
    const std::vector<std::string> lines = log.lines();
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (!blank(*it)) return trimmedLine(*it);
    return {};
}

// The error's name: the first line of its text after the heading ("Error").
std::string errorName(const std::string& text, const std::string& heading) {
    std::size_t from = 0;
    const std::string top = trimmedLine(heading);
    // With the heading "Error", the text "Error\r\n\r\nNo answer\r\nTry again" is looked at from
    // 0, 7 and 9: the heading is skipped, then the empty line, and "No answer" is returned. from
    // may equal the size after a final line break, where substr() still gives an empty string.
    while (from <= text.size()) {
        const std::size_t at = text.find("\r\n", from);
        const std::string line = trimmedLine(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (!line.empty() && line != top) return line;
        if (at == std::string::npos) break;
        from = at + 2;
    }
    // Reached when every line is blank or the heading itself, so a text of nothing but the heading
    // still yields that as the name.
    return trimmedLine(text);
}

// Relies on the order of the state numbers: whatever is numbered above Ready counts as under way.
bool isRunning(seq::State state) { return seq::number(state) > seq::number(seq::State::Ready); }

}  // namespace

struct GangForm::Port {
    std::size_t index = 0;
    std::int32_t number = 0;
    CountedLog log;
    std::unique_ptr<shell::UnitLedger> ledger;  // outlives the writer, whose devices it meters
    std::unique_ptr<shell::Writer> writer;
    std::int32_t cancelState = 0;  // the state a cancel stopped
    std::vector<std::string> pendingNotes;  // for its log once the tick has framed the error
    GangRow row;
    bool held = false;       // the row shows the last write's result
    bool inRound = false;    // started by this round's OK
    bool written = false;    // this round's unit completed
    std::string failed;      // this round's error name
    std::uint64_t rowFromLog = ~0ull;  // the log version the row's line comes from
    shell::TraceNote traceNote;        // a line of our own into its trace
    std::string endNote;               // its last unit's END line, for the trace once the port has closed
    std::unique_ptr<shell::PortArrival> arrival;  // --wait-for-port: its device, looked at as its unit starts
    bool waiting = false;                         // in the round, its device not there yet
};

GangForm::GangForm(GangFormView& view, shell::Environment& env, text::TextStore& text, std::vector<std::int32_t> ports,
                   FormSetup setup, std::unique_ptr<platform::WaitBackend> backend)
    : view_(view),
      env_(env),
      text_(text),
      appTitle_(text.getText("Sys_AppTitle", 0)),
      heartbeat_(std::move(backend)),
      gang_(heartbeat_, loop_, ports.size()),
      stopRequested_(setup.stopRequested),
      station_(setup.station) {
    handsFree_ = setup.handsFree();
    wakeOnStopRequest(&heartbeat_);
    if (station_) station_->setWake([this] { heartbeat_.wake(); });
    shell::PortPlan plan = setup.portPlan;
    plan.ports = env_.portMap();  // the window always reads its own
    const platform::PortSurvey& survey = setup.portSurvey ? *setup.portSurvey : platform::systemPortSurvey();
    if (!plan.survey) plan.survey = &survey;
    setup.portPlan = plan;
    for (std::int32_t n : ports) {
        auto p = std::make_unique<Port>();
        p->index = ports_.size();
        p->number = n;
        p->row.port = n;
        p->row.label = "COM" + std::to_string(n);
        p->row.device = shell::portDeviceLine(shell::lookUpPort(n, plan, survey));
        if (setup.waitForPort)
            p->arrival = std::make_unique<shell::PortArrival>(
                n, plan, survey, setup.deviceWatch ? setup.deviceWatch : shell::DeviceWatchMaker(platform::makeSystemDeviceWatch));
        ports_.push_back(std::move(p));
    }
    for (auto& p : ports_) wire(*p, setup);

    const std::size_t n = ports_.size();
    working_.rows.resize(n);
    working_.logs.resize(n);
    working_.logVersions.assign(n, ~0ull);
    working_.statesShown.resize(n);
    working_.mostProgress.assign(n, 0);
    working_.resting.assign(n, false);
    working_.stopped.assign(n, false);
    for (std::size_t i = 0; i < n; ++i) refreshPort(i);
    refreshWhole();
    publish();
    shownRows_.resize(n);
    shownOnce_.assign(n, false);
    shownLogVersion_.assign(n, ~0ull);
    shownTitle_ = appTitle_;
    needs_.resize(n);
}

GangForm::~GangForm() {
    wakeOnStopRequest(nullptr);
    if (station_) station_->setWake({});
    closing_ = true;
    heartbeat_.wake();
    if (thread_.joinable()) thread_.join();
    ports_.clear();  // every port closed
}

void GangForm::ended(Port& p, shell::UnitLedger::Ended e) {
    if (!e.record.empty()) p.pendingNotes.push_back(shell::failureRecordLine(e.record));
    for (std::string& line : e.advice) p.pendingNotes.push_back(std::move(line));
}

void GangForm::wire(Port& p, const FormSetup& setup) {
    shell::Writer::Setup w = windowWriterSetup(setup, env_, &loop_);
    if (!setup.portPlan.traceFile.empty()) {
        // A trace of its own per port, named as the command-line gang names them.
        shell::PortPlan plan = setup.portPlan;
        plan.traceFile += "." + p.row.label;
        shell::PortProblem problem;
        w.ports = shell::makePortOpener(plan, problem, &p.traceNote);
        if (!w.ports) {
            w.notes.push_back(problem.why);
            plan.traceFile.clear();
            w.ports = shell::makePortOpener(plan, problem);
        }
    }
    shell::UnitLedger::Setup ledger;
    ledger.station = setup.station;
    ledger.provenance = setup.provenance;
    ledger.survey = setup.portSurvey;
    ledger.portLabel = p.row.label;
    ledger.gang = true;
    p.ledger = std::make_unique<shell::UnitLedger>(std::move(ledger));
    w.ports = p.ledger->equip(std::move(w.ports));
    const std::int32_t number = p.number;
    w.portNumber = [number] { return number; };
    shell::Writer::Events events;
    Port* port = &p;
    events.onStateShown = [this, port](seq::State s) {
        working_.statesShown[port->index].set(static_cast<std::size_t>(seq::number(s)));
        stateShown_ = true;
        if (s == seq::State::Completed) {
            port->endNote = unitEndLine(*port->writer, text_, "written", seq::number(seq::Error::None));
            port->held = true;
            port->row.line = lastWords(port->log);
            port->row.tone = GangRow::Tone::Completed;
            if (port->inRound) port->written = true;
        }
    };
    // No box: the row and the log say it, and no other port waits for it.
    events.onError = [this, port, note = setup.onOpenFailureNote](const shell::ErrorReport& error) {
        port->endNote = unitEndLine(*port->writer, text_, "failed", seq::number(error.code));
        if (port->ledger) {
            port->ledger->explained(error.explanation);
            ended(*port, port->ledger->end(*port->writer, text_, "failed", seq::number(error.code)));
        }
        if (error.endsProgram) {
            working_.exitRequested = true;
            return;
        }
        port->held = true;
        port->row.line = errorName(error.box.text, text_.getText("Seq_Mess_Error_Top", 0));
        port->row.tone = GangRow::Tone::Failed;
        if (port->inRound) port->failed = port->row.line;
        if (error.explanation.empty()) return;
        if (note) note(error.explanation);
        if (port->traceNote)
            for (const std::string& l : error.explanation) port->traceNote("NOTE " + l);
    };
    events.onCancelled = [this, port] {
        port->endNote = unitEndLine(*port->writer, text_, "cancelled", seq::number(seq::Error::None),
                                    stopping_ ? "signal" : "operator", port->cancelState);
        if (port->ledger)
            ended(*port, port->ledger->end(*port->writer, text_, "cancelled", seq::number(seq::Error::None),
                                           stopping_ ? "signal" : "operator", port->cancelState));
        port->held = true;
        port->row.line = trimmedLine(text_.getText("Seq_Mess_Cancel", 0));
        port->row.tone = GangRow::Tone::Plain;
    };
    events.onUnitWritten = [this, port](std::int32_t) {
        if (port->ledger)
            ended(*port, port->ledger->end(*port->writer, text_, "written", seq::number(seq::Error::None)));
    };
    // A drain that held the thread would hold every other port with it.
    w.drainInSteps = true;
    p.writer = std::make_unique<shell::Writer>(text_, p.log, std::move(w), std::move(events));
}

const seq::Engine& GangForm::engine(std::size_t row) const { return ports_.at(row)->writer->engine(); }
const shell::Writer& GangForm::writer(std::size_t row) const { return *ports_.at(row)->writer; }

// A second call does nothing; assigning to a std::thread that is still joinable would terminate
// the program.
void GangForm::startThread() {
    if (thread_.joinable()) return;
    thread_ = std::thread([this] {
        while (!closing_) beat();
    });
}

bool GangForm::applyCommands() {
    bool start = false, cancel = false;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        std::swap(start, startWanted_);
        std::swap(cancel, cancelWanted_);
    }
    if (!start && !cancel) return false;
    if (start) handsFreeHeld_ = false;
    if (cancel) handsFreeHeld_ = true;
    if (cancel)
        for (auto& p : ports_) {
            endWait(*p);
            p->cancelState = seq::number(p->writer->state());
            p->writer->cancelClicked();
        }
    if (start) {
        for (auto& p : ports_) {
            const shell::Writer& e = *p->writer;
            if (!e.canStart() || e.state() != seq::State::Ready || p->waiting) continue;
            if (!roundOpen_) {
                for (auto& q : ports_) {
                    q->inRound = false;
                    q->written = false;
                    q->failed.clear();
                }
                roundOpen_ = true;
                ++round_;
            }
            p->inRound = true;
            // Started again within the round: its last write is what counts.
            p->written = false;
            p->failed.clear();
            p->held = false;
            p->row.tone = GangRow::Tone::Plain;
            startPort(*p);
        }
    }
    return true;
}

void GangForm::startPort(Port& p) {
    if (!deviceThere(p)) return;
    if (p.ledger) p.ledger->begin(*p.writer, round_);
    p.writer->startClicked();
}

bool GangForm::deviceThere(Port& p) {
    if (!p.arrival) return true;
    using Status = shell::PortArrival::Status;
    const Status st = p.waiting ? p.arrival->changed() : p.arrival->look();
    p.row.device = shell::portDeviceLine(p.arrival->device());
    const std::string& path = p.arrival->device().path;
    // In the command-line gang's words; the row's label names the port.
    const std::string device = path.empty() ? std::string("no device") : platform::printable(path);
    auto say = [&p](const std::string& line) {
        p.writer->note(line);
        if (p.traceNote) p.traceNote("NOTE " + line);
    };
    if (st == Status::Absent || st == Status::Settling) {
        if (!p.waiting) say("waiting for " + device + " to be plugged in");
        p.waiting = true;
        if (const std::string why = p.arrival->newSlowLook(); !why.empty())
            say(platform::printable("cannot watch for " + device + " (" + why + "): looking for it once a second"));
        return false;
    }
    // The open that follows says what is wrong with it.
    if (st == Status::CannotWatch) say("cannot wait for " + device + ": " + p.arrival->why());
    p.waiting = false;
    return true;
}

void GangForm::endWait(Port& p) {
    if (!p.waiting) return;
    p.waiting = false;
    p.held = true;
    p.row.line = trimmedLine(text_.getText("Seq_Mess_Cancel", 0));
    p.row.tone = GangRow::Tone::Plain;
}

void GangForm::beat() {
    if (closing_) return;
    bool changed = handleStopRequest();
    changed = applyCommands() || changed;
    for (std::size_t i = 0; i < ports_.size(); ++i) {
        Port& p = *ports_[i];
        // Waiting for its device: until the watch hears of a change.
        if (p.waiting) {
            needs_[i] = {};
            needs_[i].input = p.arrival->prepareWait();
        } else {
            needs_[i] = p.writer->tickNeed();
        }
    }
    shell::Gang::Own own;
    if (presentHeld_) {
        const std::uint32_t since = platform::tickCount() - lastPresentAsk_;
        own.withinMs = since >= kGangPresentMs ? 0 : kGangPresentMs - since;
    }
    gang_.beat(needs_, own);
    if (closing_) return;
    const bool commands = applyCommands();  // what woke it may have been a button
    changed = commands || changed;
    if (changed)  // a button changes what every port shows
        for (std::size_t i = 0; i < ports_.size(); ++i) refreshPort(i);
    // Every due port stepped before any is looked at for the window: a
    // second port whose byte came in the same wait waits for no drawing.
    steppedNow_.clear();
    for (std::size_t i = 0; i < ports_.size(); ++i) {
        if (!gang_.due(i)) continue;
        Port& p = *ports_[i];
        if (p.waiting && !stopping_) startPort(p);
        p.writer->tick();
        writeEndNote(p);
        for (const std::string& line : std::exchange(p.pendingNotes, {})) p.writer->note(line);
        gang_.stepped(i);
        steppedNow_.push_back(i);
    }
    for (std::size_t i : steppedNow_) changed = refreshPort(i) || changed;
    const bool stepped = !steppedNow_.empty();
    // Once per beat, not per port: it looks at every port.
    if (stepped || changed) changed = refreshWhole() || changed;
    changed = handleStopRequest() || changed;
    // The station record's first failure, in the first port's log.
    if (station_)
        if (const std::string why = station_->takeFailure(); !why.empty()) {
            ports_.front()->writer->note(why + "; the writes go on without it");
            refreshPort(0);
            changed = true;
        }
    if (changed) {
        endRoundIfOver();
        publish();
    }
    if (presentHeld_) askForPresent();
}

void GangForm::writeEndNote(Port& p) {
    // As the command-line writer's trace: after the port's close.
    if (p.endNote.empty() || !p.writer->restingInReady()) return;
    if (p.traceNote) p.traceNote(p.endNote);
    p.endNote.clear();
}

bool GangForm::handleStopRequest() {
    if (!stopRequested_ || stopRequested_() == 0 || working_.exitRequested) return false;
    bool changed = false;
    if (!stopping_) {
        stopping_ = true;
        changed = true;
        for (std::size_t i = 0; i < ports_.size(); ++i) {
            Port& p = *ports_[i];
            endWait(p);
            if (!p.writer->canCancel()) continue;
            p.cancelState = seq::number(p.writer->state());
            p.writer->cancelClicked();  // its END line says the signal
        }
        for (std::size_t i = 0; i < ports_.size(); ++i) refreshPort(i);
        refreshWhole();
        // With nothing under way, on at once: at rest no port wakes the
        // heartbeat again.
    }
    // Whatever was under way ends first.
    for (const auto& p : ports_)
        if (p->writer->state() != seq::State::Ready) return changed;
    for (const auto& p : ports_) writeEndNote(*p);
    working_.exitRequested = true;
    return true;
}

bool GangForm::refreshPort(std::size_t i) {
    Port& p = *ports_[i];
    const shell::Writer& e = *p.writer;
    p.row.progress = std::clamp<std::int32_t>(e.progress(), 0, seq::kProgressFull);
    if (!p.held && p.log.version != p.rowFromLog) {
        p.row.line = lastWords(p.log);
        p.rowFromLog = p.log.version;
    }
    bool changed = std::exchange(stateShown_, false);
    if (!(working_.rows[i] == p.row)) {
        working_.rows[i] = p.row;
        changed = true;
    }
    if (working_.logVersions[i] != p.log.version) {
        working_.logs[i] = p.log.text();
        working_.logVersions[i] = p.log.version;
        changed = true;
    }
    const std::int32_t most = std::max(working_.mostProgress[i], p.row.progress);
    const bool resting = e.lastState() == seq::State::Ready && e.state() == seq::State::Ready;
    const bool stopped = resting && p.held && p.row.tone != GangRow::Tone::Completed;
    changed = changed || most != working_.mostProgress[i] || resting != working_.resting[i] ||
              stopped != working_.stopped[i];
    working_.mostProgress[i] = most;
    working_.resting[i] = resting;
    working_.stopped[i] = stopped;
    return changed;
}

bool GangForm::refreshWhole() {
    bool canStart = false, canCancel = false;
    std::int32_t slowest = -1;
    for (const auto& q : ports_) {
        const shell::Writer& qe = *q->writer;
        canStart = canStart || (qe.canStart() && qe.state() == seq::State::Ready && !q->waiting);
        canCancel = canCancel || qe.canCancel() || q->waiting;
        if (isRunning(qe.state())) {
            const std::int32_t pr = std::clamp<std::int32_t>(qe.progress(), 0, seq::kProgressFull);
            slowest = slowest < 0 ? pr : std::min(slowest, pr);
        }
    }
    std::string title = titleFor(appTitle_, slowest < 0 ? 0 : slowest);
    const bool changed = canStart != working_.canStart || canCancel != working_.canCancel || title != working_.title;
    working_.canStart = canStart;
    working_.canCancel = canCancel;
    working_.title = std::move(title);
    return changed;
}

void GangForm::endRoundIfOver() {
    if (!roundOpen_) return;
    int started = 0, written = 0;
    std::string failed;
    for (std::size_t i = 0; i < ports_.size(); ++i) {
        const Port& p = *ports_[i];
        if (!p.inRound) continue;
        if (!working_.resting[i] || p.waiting) return;  // still on its way back to Ready, or to its device
        ++started;
        if (p.written) ++written;
        if (!p.failed.empty()) failed += std::string(failed.empty() ? "" : ", ") + p.row.label + " (" + p.failed + ")";
    }
    roundOpen_ = false;
    std::string s = "Round " + std::to_string(round_) + ": " + std::to_string(written) + " of " +
                    std::to_string(started) + " written.";
    if (!failed.empty()) s += " Failed: " + failed + ".";
    working_.summary = s;
    // Only after a written unit: ports that fail at once must not spin.
    if (handsFree_ && !handsFreeHeld_ && !stopping_ && written > 0) {
        const std::lock_guard<std::mutex> hold(lock_);
        startWanted_ = true;
    }
}

void GangForm::publish() {
    working_.roundOpen = roundOpen_;
    {
        // Everything but the logs, which are copied only when they changed.
        const std::lock_guard<std::mutex> hold(lock_);
        const std::vector<std::uint64_t> had = published_.logVersions;
        std::vector<std::string> logs = std::move(working_.logs), shownLogs = std::move(published_.logs);
        working_.logs.clear();
        published_ = working_;
        working_.logs = std::move(logs);
        published_.logs = std::move(shownLogs);
        published_.logs.resize(working_.logs.size());
        for (std::size_t i = 0; i < working_.logs.size(); ++i)
            if (i >= had.size() || had[i] != working_.logVersions[i]) published_.logs[i] = working_.logs[i];
    }
    if (!presentHeld_) presentHeld_ = platform::tickCount();
    askForPresent();
}

void GangForm::askForPresent() {
    const std::uint32_t now = platform::tickCount();
    // Asked already and not yet begun: that present() takes this too.
    if (presentPending_.load()) {
        presentHeld_.reset();
        return;
    }
    if (askedBefore_ && now - lastPresentAsk_ < kGangPresentMs) return;  // held back
    presentHeld_.reset();
    askedBefore_ = true;
    lastPresentAsk_ = now;
    presentPending_ = true;
    view_.requestPresent();
}

void GangForm::present() {
    presentPending_ = false;
    // Everything but the logs, and of those the selected one if it changed.
    Snapshot s;
    std::optional<std::string> log;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        std::vector<std::string> logs = std::move(published_.logs);
        published_.logs.clear();
        s = published_;
        published_.logs = std::move(logs);
        if (selected_ < published_.logs.size() && published_.logVersions[selected_] != shownSelectedVersion_) {
            shownSelectedVersion_ = published_.logVersions[selected_];
            log = published_.logs[selected_];
        }
    }
    if (closing_) return;
    for (std::size_t i = 0; i < s.rows.size(); ++i) {
        const GangRow& now = s.rows[i];
        GangRow& shown = shownRows_[i];
        unsigned parts = shownOnce_[i] ? 0u : unsigned{kRowAll};
        if (now.label != shown.label || now.device != shown.device || now.port != shown.port) parts |= kRowLabel;
        if (now.progress != shown.progress) parts |= kRowProgress;
        if (now.line != shown.line || now.tone != shown.tone) parts |= kRowLine;
        if (parts == 0) continue;
        shown = now;
        shownOnce_[i] = true;
        view_.setRow(i, now, parts);
    }
    if (log) view_.setLog(*log);
    if (s.title != shownTitle_) {
        shownTitle_ = s.title;
        view_.setTitle(s.title);
    }
    if (s.canStart != shownStart_) {
        shownStart_ = s.canStart;
        view_.enableButton(FormButton::Start, s.canStart);
    }
    if (s.canCancel != shownCancel_) {
        shownCancel_ = s.canCancel;
        view_.enableButton(FormButton::Cancel, s.canCancel);
    }
    if (s.summary != shownSummary_) {
        shownSummary_ = s.summary;
        view_.setSummary(s.summary);
    }
    if (s.exitRequested) {
        requestQuit();
        return;
    }
    runScript(s);
}

bool GangForm::everyPort(const When& w, const Snapshot& s) const {
    // The end of the write is the end of its round: its summary shows first.
    if (!w.progress && w.value == seq::number(seq::State::Completed) && s.roundOpen) return false;
    for (std::size_t i = 0; i < s.rows.size(); ++i) {
        const bool reached = w.progress ? s.mostProgress[i] >= w.value
                                        : w.value >= 0 && w.value <= seq::kStateCount &&
                                              s.statesShown[i].test(static_cast<std::size_t>(w.value));
        if (!reached && !s.stopped[i]) return false;
    }
    return true;
}

void GangForm::runScript(const Snapshot& s) {
    if (!script_ || !view_.readyForPictures()) return;
    Options& o = *script_;
    // Pictures come before the start and the quit, so one due at the same moment as the quit is
    // still taken. Each is tried once: a failure is noted by file name and the shot is erased all
    // the same.
    for (auto it = o.shots.begin(); it != o.shots.end();) {
        if (!everyPort(it->when, s)) {
            ++it;
            continue;
        }
        if (!view_.savePicture(*it)) pictureFailures_.push_back(it->file);
        it = o.shots.erase(it);
    }
    if (o.autoStart && std::all_of(s.resting.begin(), s.resting.end(), [](bool r) { return r; })) {
        // Cleared first, so the automatic start happens once and not each time all ports rest
        // again.
        o.autoStart = false;
        startClicked();
    }
    if (o.quitWhen && everyPort(*o.quitWhen, s)) {
        o.quitWhen.reset();
        requestQuit();
    }
}

void GangForm::setScript(const Options& options) {
    // Kept as a copy, because runScript() erases shots and clears flags as it carries them out.
    if (!options.shots.empty() || options.autoStart || options.quitWhen) script_ = options;
    else script_.reset();
}

void GangForm::startClicked() {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        startWanted_ = true;
    }
    // Woken after the flag is set, so the beat that follows finds the command. cancelClicked()
    // keeps the same order.
    heartbeat_.wake();
}

void GangForm::cancelClicked() {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        cancelWanted_ = true;
    }
    heartbeat_.wake();
}

void GangForm::enterPressed() {
    // Goes by what the view was last told, so the key does nothing while the button is shown
    // disabled.
    if (shownStart_) startClicked();
}

void GangForm::escapePressed() {
    if (shownCancel_) cancelClicked();
}

void GangForm::requestQuit() {
    // The exchange lets only the first of several requests through, so quit() is called once. The
    // thread is merely woken here; the destructor joins it.
    if (closing_.exchange(true)) return;
    heartbeat_.wake();
    view_.quit();
}

void GangForm::select(std::size_t row) {
    if (row >= ports_.size() || row == selected_) return;
    selected_ = row;
    std::string log;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        // Version and text are read under one lock so that they belong together. Noting the
        // version keeps the next present() from sending the same log again.
        shownSelectedVersion_ = published_.logVersions.at(row);
        log = published_.logs.at(row);
    }
    view_.setLog(log);
}

}  // namespace ui
