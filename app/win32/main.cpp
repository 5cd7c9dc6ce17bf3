// The Win32 window program's start-up: the process-wide environment and
// text store, the single-instance rule, the text's marker check, then the
// main window and its message loop.
//
// Ending: every way out but the start-address abort returns from main, so
// the objects below are destroyed in reverse order of creation: GTex, then
// Environ, which writes the settings file in the first copy. After a normal
// run the settings are written just before main returns instead, while a
// message box can still say that they were not saved. The window is
// destroyed before main returns, so no tick outlives them (frmMain.h tells
// how the tick thread is stopped).
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/win32/frmMain.h"
#include "app/win32/windowShot.h"
#include "platform/exe_path.h"
#include "platform/message_box.h"
#include "platform/win/message_box_win.h"
#include "seq/clsMainSeq.h"
#include "shell/clsEnviron.h"
#include "shell/ports.h"
#include "text/clsGTex.h"
#include "text/ovlLines.h"
#include "ui/options.h"
#include "ui/script.h"
#include "ui/startup.h"

#ifndef KT_VERSION
#define KT_VERSION "0"
#endif

// Created in this order before main runs, destroyed in reverse after it.
clsEnviron Environ("Zarn KT-6143R APP Exclusive Mutex");
clsGTex GTex;

namespace {

[[noreturn]] void endWithoutCleanUp(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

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
    return CreateWindowExA(0, "STATIC", title.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleA(nullptr),
                           nullptr);
}

void showError(const std::string& text, const std::string& caption) {
    platform::MessageBoxRequest box;
    box.text = text;
    box.caption = caption;
    box.icon = platform::MessageIcon::Error;
    box.owner = platform::MessageOwner::Application;
    platform::showMessageBox(box);
}

// A --shot picture: the window, or the COM port dialog opened as "More..."
// would, shown without its modal loop, and closed again.
bool takePicture(TForm1& form, const ui::Shot& shot) {
    if (!shot.portDialog) return app::win32::saveWindowShot(form.handle(), shot.file);
    HWND dialog = form.BuildPortDialog();
    if (!dialog) return false;
    ShowWindow(dialog, SW_SHOWNA);
    const bool saved = app::win32::saveWindowShot(dialog, shot.file);
    form.PortDialogCancelClick();
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string exePath = platform::executablePath();
    const std::string program = ui::executableFileName(exePath.empty() ? std::string("kt6143r.exe") : exePath);
    const ui::ParseResult parsed = ui::parseOptions(std::vector<std::string>(argv, argv + argc));
    // A command line that only asks for text, or is wrong, is no run of the
    // tool: it ends without the settings being written back.
    std::string error = parsed.error;
    if (error.empty() && parsed.options.rest.size() > 1) error = "unknown option '" + parsed.options.rest[1] + "'";
    if (!error.empty() || parsed.options.help || parsed.options.version) attachParentConsole();
    if (!error.empty()) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program.c_str(), error.c_str(), program.c_str());
        endWithoutCleanUp(2);
    }
    const ui::Options& options = parsed.options;
    if (options.help) {
        std::fputs(ui::usageText(program).c_str(), stdout);
        endWithoutCleanUp(0);
    }
    if (options.version) {
        std::printf("kt6143r %s\n", KT_VERSION);
        endWithoutCleanUp(0);
    }

    // A second copy ends at once, silently.
    if (!Environ.isFirstInstance()) return 0;
    Environ.setSaveFailureHandler([program](const platform::FileWrite& result) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), settingsNotSavedText(Environ.settingsPath(), result).c_str());
    });

    GTex.attach(OvlLines, OvlLineCount);

    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_TAB_CLASSES};
    InitCommonControlsEx(&controls);
    HWND application = makeApplicationWindow(GTex.getText("Sys_AppTitle", 0));
    std::unique_ptr<TForm1> form;
    platform::installMessageBoxHandler(platform::win::messageBoxHandler([&](platform::MessageOwner owner) -> HWND {
        switch (owner) {
            case platform::MessageOwner::Application: return application;
            case platform::MessageOwner::MainWindow: return form ? form->handle() : application;
            case platform::MessageOwner::Dialog:
                if (form && form->portDialog() && IsWindowVisible(form->portDialog())) return form->portDialog();
                return GetActiveWindow();
        }
        return application;
    }));

    if (!ui::textMarkerOk(GTex)) {
        showError(ui::kFatalOvlText, program);
        return 0;
    }

    shell::PortPlan plan;
    plan.settingsPath = Environ.settingsPath();
    plan.simulate = options.simulate;
    plan.faults = options.faults;
    plan.traceFile = options.traceFile;
    // A trace that cannot be written is said at once, and the exit status
    // says it too.
    bool traceFailed = false;
    plan.onTraceFailed = [program, &traceFailed](const std::string& why) {
        attachParentConsole();
        std::fprintf(stderr, "%s: %s\n", program.c_str(), why.c_str());
        traceFailed = true;
    };
    shell::PortProblem problem;
    TForm1::Setup setup;
    shell::TraceNote traceNote;
    setup.portOpener = shell::makePortOpener(plan, problem, &traceNote);
    if (!setup.portOpener) {
        attachParentConsole();
        std::fprintf(stderr, "%s: %s%s\n", program.c_str(),
                     problem.kind == shell::PortProblem::Kind::Faults ? "--simulate: " : "", problem.why.c_str());
        return 2;
    }
    setup.portPlan = plan;
    // A report of a failed open carries the window's explanation with it.
    setup.onOpenFailureNote = [program, traceNote](const std::vector<std::string>& lines) {
        attachParentConsole();
        for (const std::string& l : lines) {
            std::fprintf(stderr, "%s: %s\n", program.c_str(), l.c_str());
            if (traceNote) traceNote("NOTE " + l);
        }
    };
    if (options.port) Environ.setPortNumber(*options.port);

    int status = 0;
    std::string why;
    form = TForm1::create(Environ, GTex, std::move(setup), why);
    if (!form) {
        // The standard box for what went wrong while the window was built.
        showError(why, program);
    } else {
        // A scripted run watches the window after each of its ticks.
        ui::Script script(options);
        std::vector<std::string> failures;
        if (script.active())
            form->setAfterTick([&] {
                const auto a = script.afterTick({form->lastState(), form->engine().state(), form->engine().progress()});
                for (const ui::Shot& shot : a.shots)
                    if (!takePicture(*form, shot)) failures.push_back(shot.file);
                if (a.pressOk)  // as a click on OK would
                    SendMessageA(form->handle(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                                 reinterpret_cast<LPARAM>(form->Button_Start));
                if (a.quit) form->requestQuit();
            });
        ShowWindow(form->handle(), SW_SHOWNORMAL);
        UpdateWindow(form->handle());
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
            if (form->preTranslateMessage(msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        form->setAfterTick({});  // the last ticks, while the window goes, reach no script
        form.reset();
        for (const std::string& f : failures) {
            attachParentConsole();
            std::fprintf(stderr, "%s: cannot save %s\n", program.c_str(), f.c_str());
            status = 1;
        }
    }

    if (const platform::FileWrite saved = Environ.saveSettings(); !saved) {
        const std::string text = settingsNotSavedText(Environ.settingsPath(), saved);
        attachParentConsole();
        std::fprintf(stderr, "%s: %s\n", program.c_str(), text.c_str());
        // A scripted run that ends itself must not stop at a box.
        if (!options.quitWhen) {
            platform::MessageBoxRequest box{text, program, platform::MessageIcon::Warning,
                                            platform::MessageOwner::Application};
            platform::showMessageBox(box);
        }
    }
    platform::installMessageBoxHandler({});
    DestroyWindow(application);
    return traceFailed && status == 0 ? 1 : status;
}
