#include "ui/form.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/printable.h"
#include "platform/timer.h"
#include "seq/engine.h"
#include "seq/states.h"
#include "shell/environment.h"
#include "shell/portAdvice.h"
#include "shell/stationRecord.h"
#include "shell/unitLedger.h"
#include "shell/statusDisplay.h"
#include "shell/writer.h"
#include "text/textStore.h"
#include "ui/geometry.h"
#include "ui/tickLoop.h"
#include "ui/unitEnd.h"
#include "ui/writerSetup.h"

namespace ui {

namespace {

// The caption of the port dialog's range error: the product code, not the
// text's title.
constexpr char kProductCode[] = "KT-6143R";

// Maps menu items 4 to 8 onto indexes 0 to 4 of the shown check marks. Nothing is range-checked
// here, so callers pass port items only.
std::size_t slot(int item) { return static_cast<std::size_t>(item - kFirstComItem); }

}  // namespace

// Port 1 gives item 4, port 4 gives item 7, and port 5 or higher gives item 8.
int checkedPortItem(std::int32_t port) {
    if (port < 1) return -1;
    return port <= kComItemCount ? kFirstComItem + port - 1 : kMoreItem;
}

// Progress above the full value is cut to 100%. The product is taken in 64 bits so that
// multiplying by 100 cannot overflow, and the division truncates, so 100% appears only at the full
// value. Small progress already shows "  0% - ".
std::string titleFor(const std::string& appTitle, std::int32_t progress) {
    if (progress <= 0) return appTitle;
    const std::int64_t p = std::min<std::int64_t>(progress, seq::kProgressFull);
    char percent[24];
    std::snprintf(percent, sizeof percent, "%3lld%%", static_cast<long long>(p * 100 / seq::kProgressFull));
    return std::string(percent) + " - " + appTitle;
}

std::optional<FormNumbers> readFormNumbers(text::TextStore& text, std::string& error) {
    FormNumbers n;
    auto number = [&](const char* key, std::int32_t line, std::int32_t& out) {
        const std::string t = text.getText(key, line);
        const auto v = decimalNumber(t);
        if (!v) error = "'" + t + "' is not a valid integer value";
        else out = *v;
        return v.has_value();
    };
    if (!number("Sys_Form_Size", 0, n.width) || !number("Sys_Form_Size", 1, n.height) ||
        !number("Sys_Font_CharSet", 0, n.charSet) || !number("Sys_Font_Size", 0, n.fontSize))
        return std::nullopt;
    n.faceName = text.getText("Sys_Font_Name", 0);
    return n;
}

Form::Form(FormView& view, LogView& log, shell::Environment& env, text::TextStore& text, FormSetup setup)
    : view_(view), env_(env), text_(text), setup_(std::move(setup)), title_(text.getText("Sys_AppTitle", 0)) {
    shown_.title = title_;

    shell::Writer::Setup writer = windowWriterSetup(setup_, env_, setup_.timerHost);
    shell::UnitLedger::Setup ledger;
    ledger.station = setup_.station;
    ledger.provenance = setup_.provenance;
    ledger.survey = &portSurvey();
    ledger_ = std::make_unique<shell::UnitLedger>(std::move(ledger));
    writer.ports = ledger_->equip(std::move(writer.ports));
    // Its thread wakes a window at rest to have a failure said.
    if (setup_.station) setup_.station->setWake([this] { view_.wake(); });
    writer.portNumber = [this] { return env_.portNumber(); };
    if (!env_.markerProblem().empty()) writer.notes.push_back(env_.markerProblem());
    if (!env_.portSettingProblem().empty()) writer.notes.push_back(env_.portSettingProblem());
    shell::Writer::Events events;
    // Inside the tick: nothing steps while the box is open (inTick_ holds
    // the ticks a box's loop hands over), and the log frames it after.
    events.onError = [this](const shell::ErrorReport& error) {
        // Told to stop: the log says it, no box waits for a click.
        if (!stopRequested()) view_.showBox(error.box);
        if (!error.explanation.empty() && setup_.onOpenFailureNote) setup_.onOpenFailureNote(error.explanation);
        ledger_->explained(error.explanation);
        unitEnded("failed", seq::number(error.code));
        if (error.endsProgram) requestQuit();
    };
    events.onNextTickChanged = [this] { view_.wake(); };
    events.onUnitWritten = [this](std::int32_t) {
        unitEnded("written", seq::number(seq::Error::None));
        nextDue_ = setup_.handsFree();
    };
    events.onCancelled = [this] {
        unitEnded("cancelled", seq::number(seq::Error::None), stopping_ ? "signal" : "operator");
    };
    writer_ = std::make_unique<shell::Writer>(text_, log, std::move(writer), std::move(events));
    if (setup_.logNotes) *setup_.logNotes = [this](const std::string& line) { writer_->note(line); };
    watchDevices();
    if (setup_.stopRequested) setStopResponder(this, [this] { serveStopRequest(); });
}

void Form::watchDevices() {
    const shell::PortPlan plan = portPlan();
    std::vector<std::string> paths;
    auto add = [&](std::int32_t port) {
        const shell::PortDevice d = shell::lookUpPort(port, plan, portSurvey());
        if (d.path.empty() || d.simulated || d.refused) return;
        const std::string where = shell::watchPath(d);
        if (std::find(paths.begin(), paths.end(), where) == paths.end()) paths.push_back(where);
    };
    for (int i = 0; i < kComItemCount; ++i) add(env_.portMin() + i);
    add(env_.portNumber());
    if (devices_ && paths == watchedPaths_) return;
    watchedPaths_ = paths;
    devices_.reset();
    if (paths.empty()) return;
    // Without a watch the tips are as fresh as the last time the menu opened.
    std::string unused;
    devices_ = setup_.deviceWatch ? setup_.deviceWatch(paths, unused) : platform::makeSystemDeviceWatch(paths, unused);
    sayIfSlowLook();
}

void Form::sayIfSlowLook() {
    if (slowLookSaid_ || !devices_) return;
    const std::string why = devices_->slowLook();
    if (why.empty()) return;
    slowLookSaid_ = true;
    writer_->note(platform::printable("The COM menu's tips are refreshed once a second: the system would not watch "
                                      "the ports (" + why + ")."));
}

Form::~Form() {
    if (setup_.station) setup_.station->setWake({});
    clearStopResponder(this);
    if (setup_.logNotes) *setup_.logNotes = nullptr;
    closing_ = true;
    writer_.reset();  // closes the port
}

const seq::Engine& Form::engine() const { return writer_->engine(); }
std::int32_t Form::lastState() const { return writer_->lastState(); }

void Form::tick() {
    if (inTick_ || closing_) return;
    inTick_ = true;
    writer_->updateStatus();
    if (writer_->restingInReady()) writeEndNote();  // as the command-line writer's: after the port's close
    // After the frame (and a failed open's paragraph) that the tick wrote.
    for (const std::string& line : std::exchange(pendingNotes_, {})) writer_->note(line);
    sayStationFailure();
    if (!closing_) {  // the program may have been ended by the error box's text
        writer_->trimLog();
        refresh();
        if (devices_ && devices_->takeChanges()) {
            sayIfSlowLook();
            watchDevices();
            refreshPortTips();
            if (inPortDialog_) view_.refreshPortDialogLine();
        }
    }
    inTick_ = false;
    if (closing_) return;
    handleStopRequest();
    if (closing_) return;
    startNextIfDue();
    if (script_ && view_.readyForPictures()) {
        const Script::Actions a =
            script_->afterTick({lastState(), seq::number(writer_->state()), writer_->progress()});
        for (const Shot& shot : a.shots)
            if (!view_.savePicture(shot)) pictureFailures_.push_back(shot.file);
        if (a.pressOk) startClicked();  // as a click on OK would
        if (a.quit) requestQuit();
    }
    if (afterTick_ && !closing_) afterTick_();
}

platform::TickNeed Form::tickNeed() {
    platform::TickNeed need = windowTickNeed(*writer_, closing_);
    if (!closing_ && devices_) need.alsoInput = devices_->prepareWait();
    return need;
}

void Form::refresh() {
    const std::int32_t bar = std::clamp<std::int32_t>(writer_->progress(), 0, seq::kProgressFull);
    if (bar != shown_.bar) {
        shown_.bar = bar;
        view_.setBar(bar);
    }
    // Many progress values round down to the same percentage, so comparing the finished text
    // spares the view needless title changes.
    if (std::string t = titleFor(title_, bar); t != shown_.title) {
        shown_.title = std::move(t);
        view_.setTitle(shown_.title);
    }
    refreshChecks(false);
    const bool canStart = writer_->canStart();
    if (canStart != shown_.startEnabled) {
        shown_.startEnabled = canStart;
        view_.enableButton(FormButton::Start, canStart);
    }
    const bool canCancel = writer_->canCancel();
    if (canCancel != shown_.cancelEnabled) {
        shown_.cancelEnabled = canCancel;
        view_.enableButton(FormButton::Cancel, canCancel);
    }
}

// Without force, only marks that differ from the shown ones are written. With force all five are,
// because the toolkit may have changed a mark by itself.
void Form::refreshChecks(bool force) {
    const int marked = checkedPortItem(env_.portNumber());
    for (int i = kFirstComItem; i <= kMoreItem; ++i) {
        const bool want = i == marked;
        if (!force && shown_.checked[slot(i)] == want) continue;
        shown_.checked[slot(i)] = want;
        view_.checkItem(i, want);
    }
}

void Form::startClicked() {
    if (writer_->canStart()) ledger_->begin(*writer_);
    writer_->startClicked();
}

void Form::startNextIfDue() {
    if (!nextDue_ || stopping_ || !writer_->restingInReady() || !writer_->canStart()) return;
    if (setup_.waitForPort) {
        // The watch on the chosen port's place brings the tick that finds it.
        const shell::PortDevice d = shell::lookUpPort(env_.portNumber(), portPlan(), portSurvey());
        if (!d.path.empty() && !d.simulated && !d.refused && !d.present) return;
    }
    nextDue_ = false;
    startClicked();
}

void Form::cancelClicked() {
    nextDue_ = false;
    cancelState_ = seq::number(writer_->state());
    writer_->cancelClicked();
}

void Form::unitEnded(const char* result, std::int32_t code, const char* cancelCause) {
    endNote_ = unitEndLine(*writer_, text_, result, code, cancelCause, cancelState_);
    shell::UnitLedger::Ended ended = ledger_->end(*writer_, text_, result, code, cancelCause, cancelState_);
    if (!ended.record.empty()) pendingNotes_.push_back(shell::failureRecordLine(ended.record));
    for (std::string& line : ended.advice) pendingNotes_.push_back(std::move(line));
}

void Form::writeEndNote() {
    if (endNote_.empty()) return;
    if (setup_.traceNote) setup_.traceNote(endNote_);
    endNote_.clear();
}

void Form::sayStationFailure() {
    if (!setup_.station) return;
    if (const std::string why = setup_.station->takeFailure(); !why.empty())
        writer_->note(why + "; the writes go on without it");
}

void Form::enterPressed() {
    if (shown_.startEnabled) startClicked();
}

void Form::escapePressed() {
    if (shown_.cancelEnabled) cancelClicked();
}

void Form::handleStopRequest() {
    if (!setup_.stopRequested || setup_.stopRequested() == 0) return;
    if (!stopping_) {
        stopping_ = true;
        if (writer_->state() >= seq::State::Start && writer_->canCancel()) {
            cancelClicked();  // its END line says the signal
            return;
        }
    }
    // Whatever was under way (a release, a unit's last steps) ends first.
    if (writer_->state() != seq::State::Ready) return;
    writeEndNote();
    requestQuit();
}

void Form::serveStopRequest() {
    if (closing_) return;
    // A box's loop runs between the engine's steps, never inside one, so
    // the port may be let go from here.
    if ((setup_.stopRequestCount ? setup_.stopRequestCount() : 1) >= 2)
        stopNow();
    else
        view_.closeBoxes();  // the ticks after it do the rest
    view_.wake();
}

void Form::stopNow() {
    if (closing_) return;
    view_.closeBoxes();
    if (writer_->state() >= seq::State::Start && writer_->canCancel()) {
        cancelState_ = seq::number(writer_->state());
        endNote_ = unitEndLine(*writer_, text_, "cancelled", seq::number(seq::Error::None), "signal", cancelState_);
    }
    writer_->release();  // lines off and port closed, now
    writeEndNote();
    requestQuit();
}

void Form::requestQuit() {
    if (closing_) return;
    // Set before the view is told, so a request arriving from within quit() returns at the check
    // above.
    closing_ = true;
    view_.quit();
}

void Form::portItemChosen(int item) {
    if (!isPortItem(item)) return;
    if (item == kMoreItem) {
        inPortDialog_ = true;
        view_.runPortDialog();
        inPortDialog_ = false;
    } else if (writer_->canStart()) {  // a running write keeps its port
        // The entries count from the lowest port: item 6 selects that port plus 2.
        env_.setPortNumber(env_.portMin() + item - kFirstComItem);
    }
    if (closing_) return;
    refreshChecks(true);
    watchDevices();
    writer_->portChosen();
}

shell::PortPlan Form::portPlan() const {
    shell::PortPlan plan = setup_.portPlan;
    plan.ports = env_.portMap();  // the window always reads its own
    if (!plan.survey) plan.survey = &portSurvey();
    return plan;
}

const platform::PortSurvey& Form::portSurvey() const {
    return setup_.portSurvey ? *setup_.portSurvey : platform::systemPortSurvey();
}

void Form::refreshPortTips() {
    const shell::PortPlan plan = portPlan();
    auto tip = [this](int item, const shell::PortDevice& d, const std::string& text) {
        // Marked absent only when a path is known but its device is missing; an entry without a
        // path is not.
        view_.setItemTip(item, text, !d.path.empty() && !d.present);
    };
    for (int i = kFirstComItem; i < kMoreItem; ++i) {
        const shell::PortDevice d = shell::lookUpPort(env_.portMin() + i - kFirstComItem, plan, portSurvey());
        tip(i, d, shell::portDeviceLine(d));
    }
    // "More..." stands for the chosen port when the entries above do not.
    const std::int32_t port = env_.portNumber();
    // With a lowest port of 1, the entries cover ports 1 to 4, so port 5 is the first described
    // here. Otherwise an empty device is passed on.
    const shell::PortDevice more = port >= env_.portMin() + kComItemCount
                                       ? shell::lookUpPort(port, plan, portSurvey())
                                       : shell::PortDevice{};
    tip(kMoreItem, more, shell::morePortsTip(more));
}

std::string Form::portDialogText() { return std::to_string(env_.portNumber()); }

std::string Form::portDialogLine(const std::string& typed) {
    const std::int32_t n = leadingNumber(typed);
    // Out-of-range input gets the line of an empty device, with no lookup. The limits are the same
    // as those checked on OK.
    if (n < env_.portMin() || n > env_.portMax()) return shell::portDeviceLine({});
    return shell::portDeviceLine(shell::lookUpPort(n, portPlan(), portSurvey()));
}

bool Form::portDialogOk(const std::string& typed) {
    const std::int32_t n = leadingNumber(typed);
    if (n < env_.portMin() || n > env_.portMax()) {
        platform::MessageBoxRequest box;
        box.text = text_.getText("GI_AppInd_Opt_ComSel_OutofRange", 0);
        box.caption = kProductCode;
        box.icon = platform::MessageIcon::Error;
        box.owner = platform::MessageOwner::Dialog;
        view_.showBox(box);
        return false;
    }
    env_.setPortNumber(n);
    writer_->portChosen();  // the next tick moves the check mark
    return true;
}

// Options that ask for nothing scripted also drop an earlier script.
void Form::setScript(const Options& options) {
    Script s(options);
    if (s.active()) script_.emplace(std::move(s));
    else script_.reset();
}

}  // namespace ui
