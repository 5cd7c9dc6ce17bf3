// The window program's start-up: the process-wide environment and text
// store, the single-instance rule, the text's marker check, then the main
// window and its message loop.
//
// Ending: every way out but the start-address abort returns from main, so
// the objects below are destroyed in reverse order of creation: GTex, then
// Environ, which writes the settings file in the first copy. After a normal
// run the settings are written just before main returns instead, while a
// message box can still say that they were not saved. The window is
// destroyed before main returns, so no tick outlives them (frmMain.h tells
// how the tick thread is stopped).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QCoreApplication>

#include "app/frmMain.h"
#include "app/qtMessageBox.h"
#include "app/qtTimerHost.h"
#include "app/scriptedRun.h"
#include "platform/message_box.h"
#include "platform/timer.h"
#include "shell/clsEnviron.h"
#include "shell/ports.h"
#include "text/clsGTex.h"
#include "text/ovlLines.h"
#include "ui/options.h"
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

void showError(const std::string& text, const std::string& caption) {
    platform::MessageBoxRequest box;
    box.text = text;
    box.caption = caption;
    box.icon = platform::MessageIcon::Error;
    box.owner = platform::MessageOwner::Application;
    platform::showMessageBox(box);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = ui::executableFileName(argc > 0 && argv[0] ? argv[0] : "kt6143r");
    const ui::ParseResult parsed = ui::parseOptions(std::vector<std::string>(argv, argv + argc));
    // A command line that only asks for text, or is wrong, is no run of the
    // tool: it ends without the settings being written back.
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program.c_str(), parsed.error.c_str(), program.c_str());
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

    if (options.simulate) {
        if (const std::string why = shell::checkFaults(options.faults); !why.empty()) {
            std::fprintf(stderr, "%s: --simulate: %s\nTry '%s --help'.\n", program.c_str(), why.c_str(),
                         program.c_str());
            endWithoutCleanUp(2);
        }
    }
    Environ.setSaveFailureHandler([program](const platform::FileWrite& result) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(),
                     settingsNotSavedText(Environ.settingsPath(), result).c_str());
    });

    GTex.attach(OvlLines, OvlLineCount);

    // With nothing left for the toolkit, a second copy needs no toolkit to
    // know that its command line is right.
    if (!Environ.isFirstInstance() && options.rest.size() <= 1) return 0;

    // What is left is the toolkit's (-platform and the like).
    std::vector<std::string> rest = options.rest;
    std::vector<char*> qtArgv;
    for (std::string& a : rest) qtArgv.push_back(a.data());
    qtArgv.push_back(nullptr);
    int qtArgc = static_cast<int>(rest.size());

    // A thousand hand-overs a second cost about a fifth less CPU on Qt's own
    // event dispatcher than on the GLib one; a user's setting still wins.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
    QApplication application(qtArgc, qtArgv.data());
    QCoreApplication::setApplicationName(QStringLiteral("kt6143r"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KT_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("kt6143r"));
    if (QCoreApplication::arguments().size() > 1) {
        std::fprintf(stderr, "%s: unknown option '%s'\nTry '%s --help'.\n", program.c_str(),
                     QCoreApplication::arguments().at(1).toLocal8Bit().constData(), program.c_str());
        endWithoutCleanUp(2);
    }
    // A second copy ends silently, once the whole command line is known to
    // be right: a wrong one is said so whether or not another copy runs.
    if (!Environ.isFirstInstance()) return 0;
    app::installQtMessageBoxes();

    if (!ui::textMarkerOk(GTex)) {
        showError(ui::kFatalOvlText,
                  ui::executableFileName(QCoreApplication::applicationFilePath().toLocal8Bit().toStdString()));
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
        std::fprintf(stderr, "%s: %s\n", program.c_str(), why.c_str());
        traceFailed = true;
    };
    shell::PortProblem problem;
    TForm1::Setup setup;
    shell::TraceNote traceNote;
    setup.portOpener = shell::makePortOpener(plan, problem, &traceNote);
    if (!setup.portOpener) {
        std::fprintf(stderr, "%s: %s%s\n", program.c_str(),
                     problem.kind == shell::PortProblem::Kind::Faults ? "--simulate: " : "", problem.why.c_str());
        return 2;
    }
    setup.portPlan = plan;
    // A report of a failed open carries the window's explanation with it.
    setup.onOpenFailureNote = [program, traceNote](const std::vector<std::string>& lines) {
        for (const std::string& l : lines) {
            std::fprintf(stderr, "%s: %s\n", program.c_str(), l.c_str());
            if (traceNote) traceNote("NOTE " + l);
        }
    };
    if (options.port) Environ.setPortNumber(*options.port);

    // The link's pump timer runs on Qt's timers from here on.
    app::QtTimerHost timers;
    platform::installTimerHost(&timers);
    int status = 0;
    try {
        TForm1 form(Environ, GTex, std::move(setup));
        app::setMessageBoxMainWindow(&form);
        app::ScriptedRun script(form, options);
        form.show();
        QApplication::exec();
        app::setMessageBoxMainWindow(nullptr);
        for (const std::string& f : script.failures()) {
            std::fprintf(stderr, "%s: cannot save %s\n", program.c_str(), f.c_str());
            status = 1;
        }
    } catch (const std::exception& e) {
        // The standard box for what went wrong while the window was built or ran.
        showError(e.what(), program);
    }
    platform::installTimerHost(nullptr);

    if (const platform::FileWrite saved = Environ.saveSettings(); !saved) {
        const std::string text = settingsNotSavedText(Environ.settingsPath(), saved);
        std::fprintf(stderr, "%s: %s\n", program.c_str(), text.c_str());
        // A scripted run that ends itself must not stop at a box.
        if (!options.quitWhen) {
            platform::MessageBoxRequest box{text, program, platform::MessageIcon::Warning,
                                            platform::MessageOwner::Application};
            platform::showMessageBox(box);
        }
    }
    platform::installMessageBoxHandler({});
    return traceFailed && status == 0 ? 1 : status;
}
