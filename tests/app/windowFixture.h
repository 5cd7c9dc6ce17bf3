// A main window under test: its own settings and marker directory, the
// built-in text, a manual clock and a recorder in place of message boxes.
// Ticks are driven by the test, one millisecond of virtual time each, with
// the link's pump timer on the platform loop in the same virtual time.
#pragma once

#include <QTemporaryDir>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../shell/fakeSurvey.h"
#include "app/mainWindow.h"
#include "app/qtTimerHost.h"
#include "platform/messageBox.h"
#include "platform/tick.h"
#include "platform/timer.h"
#include "seq/engine.h"
#include "shell/environment.h"
#include "text/textStore.h"
#include "text/ovlLines.h"
#include "../common/virtualTicks.h"

struct BoxRecorder {
    std::vector<platform::MessageBoxRequest> boxes;
    // Runs while a box is "open", before it is closed.
    std::function<void(const platform::MessageBoxRequest&)> whileOpen;

    BoxRecorder() {
        platform::installMessageBoxHandler([this](const platform::MessageBoxRequest& r) {
            boxes.push_back(r);
            if (whileOpen) whileOpen(r);
        });
    }
    ~BoxRecorder() { platform::installMessageBoxHandler({}); }
};

class WindowFixture {
public:
    static constexpr char kMarker[] = "Zarn KT-6143R APP Exclusive Mutex";

    // Manual: virtual time, ticks driven by the test. Threaded: the real
    // clock and the window's own tick thread.
    enum class Mode { Manual, Threaded };

    // `lines`: the text to attach; empty: the built-in one. `mappedPorts`:
    // the window's own ports through its settings file, as in the program
    // (`opener` is then unused); else `opener`, by default one that opens
    // nothing.
    explicit WindowFixture(PortOpener opener = {}, Mode mode = Mode::Manual, std::vector<const char*> lines = {},
                           bool mappedPorts = false)
        : lines_(lines.empty() ? std::vector<const char*>(OvlLines, OvlLines + OvlLineCount) : std::move(lines)) {
        if (mode == Mode::Manual) scopedClock_.emplace(clock_);
        text_.attach(lines_.data(), static_cast<std::int32_t>(lines_.size()));
        opener_ = std::move(opener);
        mode_ = mode;
        mappedPorts_ = mappedPorts;
        build();
    }
    ~WindowFixture() { form.reset(); }

private:
    void build() {
        env_ = std::make_unique<shell::Environment>(
            kMarker, shell::Environment::Places{dir_.filePath("kt6143r.INI").toStdString(), dir_.path().toStdString()});
        app::MainWindow::Setup setup;
        setup.startTickThread = mode_ == Mode::Threaded;
        if (mode_ == Mode::Threaded && !qtTimers_) {  // the pump on Qt's timers, as in the program
            qtTimers_ = std::make_unique<app::QtTimerHost>();
        }
        if (qtTimers_) setup.timerHost = qtTimers_.get();
        if (!mappedPorts_) setup.portOpener = opener_ ? opener_ : [](std::int32_t) { return PortTarget{}; };
        setup.quit = [this] {
            ++quitRequests;
            if (onQuit) onQuit();
        };
        setup.portSurvey = &machine.survey;
        setup.onOpenFailureNote = [this](const std::vector<std::string>& lines) { notes.push_back(lines); };
        std::string why;
        const auto numbers = ui::readFormNumbers(text_, why);
        if (!numbers) qFatal("%s", why.c_str());
        form = std::make_unique<app::MainWindow>(*env_, text_, *numbers, std::move(setup));
    }
    PortOpener opener_;
    Mode mode_ = Mode::Manual;
    bool mappedPorts_ = false;

public:

    // One tick and one millisecond.
    void tick() {
        form->onTick();
        clock_.advance(1);
        platform::mainLoop().runDue();
    }
    // Ticks until `done` holds, at most `maxTicks`; returns whether it held.
    bool tickUntil(const std::function<bool()>& done, int maxTicks = 200000) {
        return ticks::until([this] { tick(); }, done, maxTicks);
    }
    bool toReady() { return ticks::toReady([this] { tick(); }, *form); }

    shell::Environment& env() { return *env_; }
    // The window's settings file, which it reads for its [Ports] mapping.
    std::string settingsPath() const { return dir_.filePath("kt6143r.INI").toStdString(); }
    // Replaces the settings file, [Ports] and all, and starts the window
    // again over it, as the program reads it when it starts: `form` is a
    // new window afterwards.
    void writeSettings(const std::string& text) {
        form.reset();
        env_.reset();
        std::ofstream(settingsPath()) << text;
        build();
    }
    text::TextStore& text() { return text_; }
    platform::ManualClock& clock() { return clock_; }

    BoxRecorder recorder;
    // What the machine holds: nothing, unless the test puts it there.
    FakeSurvey machine;
    // What went to the window's note of a failed open.
    std::vector<std::vector<std::string>> notes;
    std::unique_ptr<app::MainWindow> form;
    int quitRequests = 0;
    std::function<void()> onQuit;

    // The built-in text with the line that starts with `prefix` replaced.
    static std::vector<const char*> textWith(const char* prefix, const char* replacement) {
        std::vector<const char*> lines(OvlLines, OvlLines + OvlLineCount);
        const std::string p = prefix;
        for (const char*& l : lines)
            if (std::string(l).starts_with(p)) {
                l = replacement;
                break;
            }
        return lines;
    }

private:
    std::vector<const char*> lines_;
    std::unique_ptr<app::QtTimerHost> qtTimers_;  // outlives the window
    QTemporaryDir dir_;
    platform::ManualClock clock_{1000};
    std::optional<platform::ScopedClock> scopedClock_;
    std::unique_ptr<shell::Environment> env_;
    text::TextStore text_;
};
