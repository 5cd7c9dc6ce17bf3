// The Win32 main window under test: its own settings and marker, the
// built-in text, and either a manual clock with ticks posted by the test
// (one millisecond of virtual time each) or the real clock with the
// window's own tick thread. The test drives it with window messages, as a
// user's clicks would arrive.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/win32/editLogView.h"
#include "app/win32/mainWindow.h"
#include "app/win32/winControls.h"
#include "platform/messageBox.h"
#include "platform/tick.h"
#include "seq/engine.h"
#include "shell/environment.h"
#include "text/textStore.h"
#include "text/ovlLines.h"
#include "../shell/fakeSurvey.h"
#include "../common/virtualTicks.h"

namespace win32test {

// A directory of the test's own, removed at the end.
class TempDir {
public:
    TempDir() {
        static std::atomic<int> n{0};
        path_ = std::filesystem::temp_directory_path() /
                ("kt6143r-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n++));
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
    BoxRecorder() {
        platform::installMessageBoxHandler([this](const platform::MessageBoxRequest& r) { boxes.push_back(r); });
    }
    ~BoxRecorder() { platform::installMessageBoxHandler({}); }
};

// Waits on another thread until `find` gives a window, at most `ms`.
inline HWND waitForWindow(const std::function<HWND()>& find, DWORD ms = 10000) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (HWND h = find()) return h;
        if (GetTickCount() - start > ms) return nullptr;
        Sleep(10);
    }
}

// The visible message box of `thread`, if one is open.
inline HWND openBoxOf(DWORD thread) {
    HWND found = nullptr;
    EnumThreadWindows(
        thread,
        [](HWND w, LPARAM out) -> BOOL {
            char cls[16] = {};
            GetClassNameA(w, cls, sizeof cls);
            if (std::string(cls) == "#32770" && IsWindowVisible(w)) {
                *reinterpret_cast<HWND*>(out) = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Every text shown inside a window (its children's texts, joined by newlines).
inline std::string childTexts(HWND w) {
    std::string all;
    EnumChildWindows(
        w,
        [](HWND c, LPARAM out) -> BOOL {
            char buf[512] = {};
            GetWindowTextA(c, buf, sizeof buf);
            *reinterpret_cast<std::string*>(out) += std::string(buf) + "\n";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    return all;
}

inline std::string textOf(HWND w) {
    char buf[1024] = {};
    GetWindowTextA(w, buf, sizeof buf);
    return buf;
}

class WindowFixture {
public:
    static constexpr char kMarker[] = "Zarn KT-6143R APP Exclusive Mutex";
    enum class Mode { Manual, Threaded };

    // `mappedPorts`: the window's own ports through its settings file, as in
    // the program (`opener` is then unused); else `opener`, by default one
    // that opens nothing. The machine is the test's own (`machine`).
    explicit WindowFixture(PortOpener opener = {}, Mode mode = Mode::Manual, bool mappedPorts = false,
                           std::function<void(ui::FormSetup&)> adjust = {}) {
        adjust_ = std::move(adjust);
        static const bool controls = [] {
            INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_TAB_CLASSES};
            return InitCommonControlsEx(&icc) != FALSE;
        }();
        (void)controls;
        if (mode == Mode::Manual) scopedClock_.emplace(clock_);
        text_.attach(OvlLines, OvlLineCount);
        opener_ = std::move(opener);
        mode_ = mode;
        mappedPorts_ = mappedPorts;
        build();
    }
    ~WindowFixture() { form.reset(); }

private:
    void build() {
        env_ = std::make_unique<shell::Environment>(kMarker,
                                                    shell::Environment::Places{dir_.file("kt6143r.INI"), dir_.path()});
        app::win32::MainWindow::Setup setup;
        setup.startTickThread = mode_ == Mode::Threaded;
        if (!mappedPorts_) setup.portOpener = opener_ ? opener_ : [](std::int32_t) { return PortTarget{}; };
        setup.portSurvey = &machine.survey;
        setup.onOpenFailureNote = [this](const std::vector<std::string>& lines) { notes.push_back(lines); };
        setup.quit = [this] {
            ++quitRequests;
            if (onQuit) onQuit();
        };
        if (adjust_) adjust_(setup);
        const auto numbers = ui::readFormNumbers(text_, error);
        if (numbers) form = app::win32::MainWindow::create(*env_, text_, *numbers, std::move(setup), error);
        if (form) ShowWindow(form->handle(), SW_SHOWNOACTIVATE);
    }
    PortOpener opener_;
    std::function<void(ui::FormSetup&)> adjust_;
    Mode mode_ = Mode::Manual;
    bool mappedPorts_ = false;

public:

    // One tick, handed over as the tick thread does, and one millisecond.
    void tick() {
        SendMessageA(form->handle(), app::win32::MainWindow::kTickMessage, 0, 0);
        clock_.advance(1);
    }
    // Ticks until `done` holds, at most `maxTicks`; returns whether it held.
    bool tickUntil(const std::function<bool()>& done, int maxTicks = 200000) {
        return ticks::until([this] { tick(); }, done, maxTicks);
    }
    bool toReady() { return ticks::toReady([this] { tick(); }, *form); }
    // Serves the thread's messages until `done` holds, a quit message comes
    // or `ms` of real time have passed; returns whether `done` held.
    bool pumpUntil(const std::function<bool()>& done, DWORD ms) {
        // The program's own loop (the window's keys first), bounded in time.
        switch (form->serveUntil(done, ms)) {
            case app::win32::LoopEnd::Done: return true;
            case app::win32::LoopEnd::Quit: quitMessages++; return done();
            case app::win32::LoopEnd::TimedOut: return false;
        }
        return false;
    }

    void click(HWND button) { SendMessageA(button, BM_CLICK, 0, 0); }
    void chooseMenuItem(int index) {
        SendMessageA(form->handle(), WM_COMMAND, app::win32::MainWindow::menuCommand(index), 0);
    }
    bool checked(int index) const {
        return (GetMenuState(form->menu(), static_cast<UINT>(app::win32::MainWindow::menuCommand(index)),
                             MF_BYCOMMAND) &
                MF_CHECKED) != 0;
    }
    int bar() const { return static_cast<int>(SendMessageA(form->progressBar, PBM_GETPOS, 0, 0)); }
    std::string title() const { return textOf(form->handle()); }

    // Replaces the settings file and starts the window again over it, as
    // the program reads it when it starts: `form` is a new window afterwards.
    void writeSettings(const std::string& text) {
        form.reset();
        env_.reset();
        {
            std::ofstream f(dir_.file("kt6143r.INI"), std::ios::binary | std::ios::trunc);
            f << text;
        }
        build();
    }

    shell::Environment& env() { return *env_; }
    text::TextStore& text() { return text_; }

    std::unique_ptr<app::win32::MainWindow> form;
    std::string error;  // why the window could not be made
    int quitRequests = 0;
    int quitMessages = 0;
    std::function<void()> onQuit;
    FakeSurvey machine;
    std::vector<std::vector<std::string>> notes;  // the paragraphs of failed opens

private:
    TempDir dir_;
    platform::ManualClock clock_{1000};
    std::optional<platform::ScopedClock> scopedClock_;
    std::unique_ptr<shell::Environment> env_;
    text::TextStore text_;
};

}  // namespace win32test
