#include "shell/writer.h"

#include "seq/clsMainSeq.h"
#include "shell/statusDisplay.h"

namespace shell {

Writer::Writer(clsGTex& text, LogView& log, Setup setup, Events events) : events_(std::move(events)) {
    log.setText(startupText(text));
    engine_ = std::make_unique<clsMainSeq>(setup.image, setup.timerHost);
    engine_->link().setPortOpener(setup.ports ? std::move(setup.ports) : PortOpener([](std::int32_t) {
        return PortTarget{};
    }));

    StatusDisplay::Events shown;
    shown.onStateShown = [this](std::int32_t state) {
        const auto s = static_cast<seq::State>(state);
        if (events_.onStateShown) events_.onStateShown(s);
        // The counter rises on the step after Completed: this unit is one more.
        if (s == seq::State::Completed && events_.onUnitWritten) events_.onUnitWritten(engine_->unitCount() + 1);
    };
    shown.onError = [this](std::int32_t code, const std::string& message) {
        if (events_.onError) events_.onError(static_cast<seq::Error>(code), message);
    };
    shown.onCancelled = [this] {
        if (events_.onCancelled) events_.onCancelled();
    };
    shown.onExitRequested = [this] {
        if (events_.onExitRequested) events_.onExitRequested();
    };
    display_ = std::make_unique<StatusDisplay>(*engine_, text, log, std::move(setup.portNumber), std::move(shown));
    for (const std::string& line : setup.notes) display_->note(line);
    if (setup.portSurvey)
        display_->explainOpenFailures(std::move(setup.portPlan), *setup.portSurvey,
                                      [this](const std::vector<std::string>& lines) {
                                          if (events_.onOpenFailureExplained) events_.onOpenFailureExplained(lines);
                                      });
}

Writer::~Writer() {
    display_.reset();
    engine_.reset();  // closes the port
}

void Writer::tick() { display_->tick(); }
void Writer::startClicked() {
    display_->startClicked();
    nextTickChanged();
}

void Writer::cancelClicked() {
    display_->cancelClicked();
    nextTickChanged();
}

void Writer::portChosen() { nextTickChanged(); }

void Writer::note(const std::string& line) { display_->note(line); }

void Writer::nextTickChanged() {
    if (events_.onNextTickChanged) events_.onNextTickChanged();
}

}  // namespace shell
