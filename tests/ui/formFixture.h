// The window controller over a fake view, in virtual time: a manual clock,
// the link's pump on the platform loop, message boxes recorded, the
// settings file and marker in a directory of the test's own. What the view
// is told is kept as the view would show it, with a count of every write.
#pragma once

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../shell/fakeSurvey.h"
#include "platform/messageBox.h"
#include "platform/tick.h"
#include "platform/timer.h"
#include "seq/engine.h"
#include "shell/environment.h"
#include "shell/textLog.h"
#include "text/textStore.h"
#include "text/ovlLines.h"
#include "ui/form.h"
#include "../common/virtualTicks.h"

namespace formtest {

// A directory of the test's own, removed at the end.
class TempDir {
public:
    TempDir() {
        static std::atomic<int> n{0};
        // A random part too: under wine two test programs run side by side
        // can have their fixtures at the same address.
        static const unsigned processPart = std::random_device{}();
        path_ = std::filesystem::temp_directory_path() /
                ("kt6143r-form-test-" + std::to_string(std::hash<std::string>{}(std::filesystem::current_path().string())) +
                 "-" + std::to_string(processPart) + "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "-" +
                 std::to_string(n++));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

struct BoxRecorder {
    std::vector<platform::MessageBoxRequest> boxes;
    std::function<void(const platform::MessageBoxRequest&)> whileOpen;
    BoxRecorder() {
        platform::installMessageBoxHandler([this](const platform::MessageBoxRequest& r) {
            boxes.push_back(r);
            if (whileOpen) whileOpen(r);
        });
    }
    ~BoxRecorder() { platform::installMessageBoxHandler({}); }
};

class FakeView final : public ui::FormView {
public:
    // As a window's controls start: bar 0, the title, both buttons enabled,
    // no check mark.
    std::int32_t bar = 0;
    std::string title = "KT-6143R";
    bool startEnabled = true;
    bool cancelEnabled = true;
    std::array<bool, 9> checked{};
    std::array<std::string, 9> tips{};
    std::array<bool, 9> absent{};
    int writes = 0;       // every call that changes a control
    int checkWrites = 0;  // of them, check marks
    // The boxes the controller asked of the view (an engine error's, the
    // port dialog's range error), and what runs while one is open.
    std::vector<platform::MessageBoxRequest> boxes;
    std::function<void(const platform::MessageBoxRequest&)> whileOpen;
    int quits = 0;
    std::atomic<int> wakes{0};  // also from the station record's thread
    std::vector<ui::Shot> pictures;
    bool picturesSave = true;
    bool settled = true;
    // What the port dialog does while it runs (the operator's part).
    std::function<void()> inDialog;
    int dialogRuns = 0;
    // The port dialog's device line, asked again by the controller.
    std::function<void()> onDialogLineRefresh;
    int dialogLineRefreshes = 0;

    void setBar(std::int32_t p) override {
        bar = p;
        ++writes;
    }
    void setTitle(const std::string& t) override {
        title = t;
        ++writes;
    }
    void enableButton(ui::FormButton b, bool on) override {
        (b == ui::FormButton::Start ? startEnabled : cancelEnabled) = on;
        ++writes;
    }
    void checkItem(int item, bool on) override {
        checked.at(static_cast<std::size_t>(item)) = on;
        ++writes;
        ++checkWrites;
    }
    void setItemTip(int item, const std::string& tip, bool isAbsent) override {
        tips.at(static_cast<std::size_t>(item)) = tip;
        absent.at(static_cast<std::size_t>(item)) = isAbsent;
    }
    void showBox(const platform::MessageBoxRequest& box) override {
        boxes.push_back(box);
        if (whileOpen) whileOpen(box);
    }
    void runPortDialog() override {
        ++dialogRuns;
        if (inDialog) inDialog();
    }
    void refreshPortDialogLine() override {
        ++dialogLineRefreshes;
        if (onDialogLineRefresh) onDialogLineRefresh();
    }
    void quit() override { ++quits; }
    void wake() override { ++wakes; }
    int boxesClosed = 0;  // closeBoxes() asked
    void closeBoxes() override { ++boxesClosed; }
    bool savePicture(const ui::Shot& shot) override {
        pictures.push_back(shot);
        return picturesSave;
    }
    bool readyForPictures() const override { return settled; }

    int checkedItem() const {
        int found = -1;
        for (int i = ui::kFirstComItem; i <= ui::kMoreItem; ++i)
            if (checked[static_cast<std::size_t>(i)]) found = found == -1 ? i : -2;  // -2: more than one
        return found;
    }
};

// The window's watch on the serial devices, with a change whenever the
// test says so.
struct FakeDeviceWatch final : platform::DeviceWatch {
    bool& pending;
    std::string slow;  // what slowLook() says
    explicit FakeDeviceWatch(bool& p, std::string s = {}) : pending(p), slow(std::move(s)) {}
    std::string slowLook() const override { return slow; }
    platform::InputWait prepareWait() override {
        platform::InputWait w;
        w.ready = pending;
        return w;
    }
    bool takeChanges() override {
        const bool was = pending;
        pending = false;
        return was;
    }
};

class FormFixture {
public:
    static constexpr char kMarker[] = "KT-6143R form test";

    // `opener`: where port numbers lead, by default nowhere; `lines`: the
    // text, empty for the built-in one; `mappedPorts`: through the settings
    // file as in the program instead.
    explicit FormFixture(PortOpener opener = {}, std::vector<const char*> lines = {}, bool mappedPorts = false,
                         const std::function<void(ui::FormSetup&)>& adjust = {})
        : lines_(lines.empty() ? std::vector<const char*>(OvlLines, OvlLines + OvlLineCount) : std::move(lines)) {
        text_.attach(lines_.data(), static_cast<std::int32_t>(lines_.size()));
        opener_ = std::move(opener);
        mappedPorts_ = mappedPorts;
        adjust_ = adjust;
        build();
    }
    ~FormFixture() { form.reset(); }

private:
    void build() {
        env_ = std::make_unique<shell::Environment>(kMarker, shell::Environment::Places{dir_.file("kt6143r.INI"), dir_.path()});
        ui::FormSetup setup;
        if (!mappedPorts_) setup.portOpener = opener_ ? opener_ : [](std::int32_t) { return PortTarget{}; };
        setup.portSurvey = &machine.survey;
        setup.onOpenFailureNote = [this](const std::vector<std::string>& l) { notes.push_back(l); };
        setup.deviceWatch = [this](const std::vector<std::string>& paths, std::string&) {
            watchedPaths.push_back(paths);
            return std::unique_ptr<platform::DeviceWatch>(std::make_unique<FakeDeviceWatch>(deviceChange));
        };
        if (adjust_) adjust_(setup);
        form = std::make_unique<ui::Form>(view, log, *env_, text_, std::move(setup));
    }
    PortOpener opener_;
    bool mappedPorts_ = false;
    std::function<void(ui::FormSetup&)> adjust_;

public:

    // One tick and one millisecond, the pump's timers after it.
    void tick() {
        form->tick();
        clock_.advance(1);
        platform::mainLoop().runDue();
    }
    bool tickUntil(const std::function<bool()>& done, int maxTicks = 200000) {
        return ticks::until([this] { tick(); }, done, maxTicks);
    }
    bool toReady() { return ticks::toReady([this] { tick(); }, *form); }
    // Replaces the settings file and starts the window again over it, as
    // the program reads it when it starts: `form` is a new one afterwards.
    void writeSettings(const std::string& t) {
        form.reset();
        env_.reset();
        std::ofstream(dir_.file("kt6143r.INI"), std::ios::binary) << t;
        build();
    }

    shell::Environment& env() { return *env_; }
    text::TextStore& text() { return text_; }
    platform::ManualClock& clock() { return clock_; }

    // The built-in text with the line that starts with `prefix` replaced.
    static std::vector<const char*> textWith(const char* prefix, const char* replacement) {
        std::vector<const char*> l(OvlLines, OvlLines + OvlLineCount);
        const std::string p = prefix;
        for (const char*& x : l)
            if (std::string(x).starts_with(p)) {
                x = replacement;
                break;
            }
        return l;
    }

private:
    platform::ManualClock clock_{1000};
    platform::ScopedClock scopedClock_{clock_};
    std::vector<const char*> lines_;
    TempDir dir_;
    std::unique_ptr<shell::Environment> env_;
    text::TextStore text_;

public:
    BoxRecorder recorder;
    FakeSurvey machine;
    std::vector<std::vector<std::string>> notes;
    // The device watch: set `deviceChange` for a cable plugged or pulled;
    // the paths of every watch the controller made.
    bool deviceChange = false;
    std::vector<std::vector<std::string>> watchedPaths;
    FakeView view;
    TextLog log;
    std::unique_ptr<ui::Form> form;
};

}  // namespace formtest
