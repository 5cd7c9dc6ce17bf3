#include "shell/writer.h"

#include "seq/engine.h"
#include "shell/statusDisplay.h"

namespace shell {

namespace {
constexpr char kImageRejectedText[] = "Inside RomImage Error";
constexpr char kImageRejectedCaption[] = "RomCheck";
}  // namespace

Writer::Writer(text::TextStore& text, LogView& log, Setup setup, Events events) : events_(std::move(events)) {
    log.setText(startupText(text));
    engine_ = std::make_unique<seq::Engine>(setup.image, setup.timerHost);
    engine_->setConnectAttempts(setup.connectAttempts);
    engine_->link().setPortOpener(setup.ports ? std::move(setup.ports) : PortOpener([](std::int32_t) {
        return PortTarget{};
    }));

    if (setup.drainInSteps) engine_->setDrainInSteps(true);
    // The abort follows at once: a window shows the box first, the command
    // line says it.
    engine_->setOnImageRejected([this] {
        if (!events_.onError) return;
        ErrorReport report;
        report.box = {kImageRejectedText, kImageRejectedCaption, platform::MessageIcon::Error,
                      platform::MessageOwner::MainWindow};
        report.endsProgram = true;
        events_.onError(report);
    });

    // The display raises its events straight to the front end's; a state
    // shown may also be a unit written.
    Events shown = events_;
    shown.onStateShown = [this](seq::State s) {
        if (events_.onStateShown) events_.onStateShown(s);
        // The counter rises on the step after Completed: this unit is one more.
        if (s == seq::State::Completed && events_.onUnitWritten) events_.onUnitWritten(engine_->unitCount() + 1);
    };
    shown.onUnitWritten = {};
    shown.onNextTickChanged = {};
    display_ = std::make_unique<StatusDisplay>(*engine_, text, log, std::move(setup.portNumber), std::move(shown));
    for (const std::string& line : setup.notes) display_->note(line);
    if (setup.portSurvey) display_->explainOpenFailures(std::move(setup.portPlan), *setup.portSurvey);
}

Writer::~Writer() {
    // The display holds a reference to the engine, so it goes first.
    display_.reset();
    engine_.reset();  // closes the port
}

void Writer::tick() { display_->tick(); }
void Writer::updateStatus() { display_->updateStatus(); }
void Writer::trimLog() { display_->trimLog(); }
void Writer::startClicked() {
    display_->startClicked();
    nextTickChanged();
}

void Writer::cancelClicked() {
    display_->cancelClicked();
    nextTickChanged();
}

// The number itself is not taken here: updateStatus() asks portNumber for it while the engine is
// idle.
void Writer::portChosen() { nextTickChanged(); }

void Writer::note(const std::string& line) { display_->note(line); }

void Writer::nextTickChanged() {
    if (events_.onNextTickChanged) events_.onNextTickChanged();
}

}  // namespace shell

namespace shell {

void Writer::stepTowardsReady() {
    if (restingInReady()) return;
    // Goes past the display, so lastState() and the log stay as they were. The code is cleared
    // because it would otherwise come back with the next step.
    if (engine_->step() != seq::number(seq::Error::None)) engine_->clearError();
}

void Writer::release() {
    // Unlike cancelClicked(), this asks only whether the port is open, and it adds no note to the
    // log and raises no event.
    if (engine_->link().isOpen()) engine_->cancel();
}

seq::State Writer::state() const { return static_cast<seq::State>(engine_->state()); }
std::int32_t Writer::lastState() const { return display_->lastState(); }
std::int32_t Writer::progress() const { return engine_->progress(); }
bool Writer::canStart() const { return engine_->canStart(); }
bool Writer::canCancel() const { return engine_->canCancel(); }
bool Writer::restingInReady() const {
    return engine_->state() == seq::State::Ready && !engine_->link().isOpen();
}
platform::TickNeed Writer::tickNeed() { return engine_->tickNeed(); }
std::int32_t Writer::unitCount() const { return engine_->unitCount(); }
std::int32_t Writer::blocksAcked() const { return engine_->blocksAcked(); }
std::int32_t Writer::blocksToSend() const { return engine_->blocksToSend(); }
std::int32_t Writer::connectAttempts() const { return engine_->connectAttempts(); }
const seq::Failure& Writer::failure() const { return engine_->failure(); }
const seq::Failure& Writer::lateFailure() const { return engine_->lateFailure(); }
std::int32_t Writer::portNumber() const { return engine_->portNumber(); }
const std::string& Writer::devicePath() const { return engine_->link().devicePath(); }
const platform::SerialStatus& Writer::portError() const { return engine_->link().lastError(); }
const std::string& Writer::title() const { return display_->title(); }

}  // namespace shell
