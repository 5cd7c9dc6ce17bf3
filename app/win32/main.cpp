// The Win32 window program: the process-wide environment and text store,
// and what only Win32 needs of the start-up that ui::runWindowProgram runs
// (the parent's console for text, common controls, the hidden owner of the
// boxes that belong to no window, the window and its message loop).
//
// Ending: every way out but the start-address abort returns from main (or
// ends at once, for a command line that is no run of the tool), so the
// objects below are destroyed in reverse order of creation: GTex, then
// Environ, which would write the settings file if the run had not. The
// window is destroyed before main returns, so no tick outlives them
// (mainWindow.h tells how the tick thread is stopped).
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/win32/mainWindow.h"
#include "app/win32/gangWindow.h"
#include "app/win32/stopPoke.h"
#include "platform/exePath.h"
#include "platform/messageBox.h"
#include "platform/win/messageBox_win.h"
#include "shell/environment.h"
#include "text/textStore.h"
#include "text/ovlLines.h"
#include "ui/startup.h"
#include "ui/windowProgram.h"

#ifndef KT_VERSION
#define KT_VERSION "0"
#endif

// Created in this order before main runs, destroyed in reverse after it.
shell::Environment Environ("Zarn KT-6143R APP Exclusive Mutex");
text::TextStore GTex;

namespace {

// A window program has no console of its own; text for the command line
// goes to the one it was started from, unless its output is redirected.
void attachParentConsole() {
    auto unattached = [](DWORD which) {
        const HANDLE h = GetStdHandle(which);
        return h == nullptr || h == INVALID_HANDLE_VALUE || GetFileType(h) == FILE_TYPE_UNKNOWN;
    };
    const bool out = unattached(STD_OUTPUT_HANDLE), err = unattached(STD_ERROR_HANDLE);
    if (!(out || err) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (out) std::freopen("CONOUT$", "w", stdout);
    if (err) std::freopen("CONOUT$", "w", stderr);
}

// The owner of the boxes that belong to no window: hidden, so the main
// window stays usable while such a box is open.
HWND makeApplicationWindow(const std::string& title) {
    return CreateWindowExA(0, "STATIC", title.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

class Win32Toolkit final : public ui::WindowToolkit {
public:
    void useConsole() override { attachParentConsole(); }

    std::string start(std::vector<std::string>& rest) override {
        // Nothing on the command line is the toolkit's.
        if (rest.size() > 1) return rest[1];
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_TAB_CLASSES};
        InitCommonControlsEx(&controls);
        application_ = makeApplicationWindow(GTex.getText("Sys_AppTitle", 0));
        stopPoke_ = std::make_unique<app::win32::StopPoke>();
        platform::installMessageBoxHandler(
            platform::win::messageBoxHandler([this](platform::MessageOwner owner) -> HWND {
                switch (owner) {
                    case platform::MessageOwner::Application: return application_;
                    case platform::MessageOwner::MainWindow:
                        if (gang_) return gang_->handle();
                        return form_ ? form_->handle() : application_;
                    case platform::MessageOwner::Dialog:
                        if (form_ && form_->portDialog() && IsWindowVisible(form_->portDialog()))
                            return form_->portDialog();
                        return GetActiveWindow();
                }
                return application_;
            }));
        return {};
    }

    std::vector<std::string> run(ui::WindowRun& run) override {
        app::win32::MainWindow::Setup setup;
        static_cast<ui::FormSetup&>(setup) = std::move(run.setup);
        std::string why;
        form_ = app::win32::MainWindow::create(run.env, run.text, run.numbers, std::move(setup), why);
        if (!form_) {
            // The standard box for a window that could not be made.
            platform::MessageBoxRequest box{why, run.program, platform::MessageIcon::Error,
                                            platform::MessageOwner::Application};
            platform::showMessageBox(box);
            return {};
        }
        form_->form().setScript(run.options);
        ShowWindow(form_->handle(), SW_SHOWNORMAL);
        UpdateWindow(form_->handle());
        form_->runMessageLoop();
        form_->setAfterTick({});  // the last ticks, while the window goes, reach no hook
        std::vector<std::string> failures = form_->form().pictureFailures();
        form_.reset();
        return failures;
    }

    std::vector<std::string> runGang(ui::WindowRun& run) override {
        app::win32::GangWindow::Setup setup;
        static_cast<ui::FormSetup&>(setup) = std::move(run.setup);
        std::string why;
        gang_ =
            app::win32::GangWindow::create(run.env, run.text, run.numbers, run.options.ports, std::move(setup), why);
        if (!gang_) {
            platform::MessageBoxRequest box{why, run.program, platform::MessageIcon::Error,
                                            platform::MessageOwner::Application};
            platform::showMessageBox(box);
            return {};
        }
        gang_->gang().setScript(run.options);
        gang_->show();
        gang_->runMessageLoop();
        std::vector<std::string> failures = gang_->gang().pictureFailures();
        gang_.reset();
        return failures;
    }

    void closeBoxes() override { platform::win::closeMessageBoxes(); }

    void finish() override {
        stopPoke_.reset();
        if (application_) DestroyWindow(application_);
        application_ = nullptr;
    }

private:
    HWND application_ = nullptr;
    std::unique_ptr<app::win32::StopPoke> stopPoke_;
    std::unique_ptr<app::win32::MainWindow> form_;
    std::unique_ptr<app::win32::GangWindow> gang_;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string exePath = platform::executablePath();
    const std::string program = ui::executableFileName(exePath.empty() ? std::string("kt6143r.exe") : exePath);
    GTex.attach(OvlLines, OvlLineCount);
    Win32Toolkit toolkit;
    return ui::programStatus(
        ui::runWindowProgram(toolkit, std::vector<std::string>(argv, argv + argc), program, KT_VERSION, Environ, GTex));
}
