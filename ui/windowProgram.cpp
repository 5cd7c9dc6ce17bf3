#include "ui/windowProgram.h"

#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "platform/messageBox.h"
#include "platform/printable.h"
#include "shell/environment.h"
#include "shell/portList.h"
#include "shell/ports.h"
#include "shell/stationRecord.h"
#include "text/textStore.h"
#include "ui/startup.h"
#include "ui/tickLoop.h"

namespace ui {

namespace {

void showError(const std::string& text, const std::string& caption) {
    platform::MessageBoxRequest box;
    box.text = text;
    box.caption = caption;
    box.icon = platform::MessageIcon::Error;
    box.owner = platform::MessageOwner::Application;
    platform::showMessageBox(box);
}

}  // namespace

ProgramEnd runWindowProgram(WindowToolkit& toolkit, const std::vector<std::string>& args, const std::string& program,
                            const std::string& version, shell::Environment& env, text::TextStore& text) {
    // Every line quotes something outside (an option, a path, a settings
    // value): its control bytes are shown, never obeyed by the terminal.
    auto say = [&](std::FILE* to, const std::string& line) {
        toolkit.useConsole();
        std::fprintf(to, "%s", platform::printable(line, platform::LineBreaks::Kept).c_str());
        std::fflush(to);
    };
    auto wrongCommandLine = [&](const std::string& why) {
        say(stderr, program + ": " + why + "\nTry '" + program + " --help'.\n");
        return ProgramEnd{2, false};
    };

    const ParseResult parsed = parseOptions(args);
    if (!parsed.error.empty()) return wrongCommandLine(parsed.error);
    const Options& options = parsed.options;
    if (options.help) {
        say(stdout, usageText(program));
        return {0, false};
    }
    if (options.version) {
        say(stdout, "kt6143r " + version + "\n");
        return {0, false};
    }
    if (options.simulate)
        if (const std::string why = shell::checkFaults(options.faults); !why.empty())
            return wrongCommandLine("--simulate: " + why);

    // Called when the environment is destroyed without a save before, after
    // the toolkit has gone: plain standard error.
    env.setSaveFailureHandler([&env, program](const platform::FileWrite& result) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(),
                     platform::printable(settingsNotSavedText(env.settingsPath(), result)).c_str());
    });

    // With nothing left for the toolkit, a second copy needs no toolkit to
    // know that its command line is right.
    std::vector<std::string> rest = options.rest;
    if (!env.isFirstInstance() && rest.size() <= 1) return {};
    if (const std::string unknown = toolkit.start(rest); !unknown.empty())
        return wrongCommandLine("unknown option '" + unknown + "'");
    ProgramEnd end;
    if (!env.isFirstInstance()) {
        toolkit.finish();
        return end;
    }

    if (!env.markerProblem().empty()) say(stderr, program + ": warning: " + env.markerProblem() + "\n");
    if (!textMarkerOk(text)) {
        showError(kFatalOvlText, toolkit.fatalCaption(program));
    } else {
        shell::PortPlan plan;
        plan.ports = env.portMap();
        plan.simulate = options.simulate;
        plan.faults = options.faults;
        plan.traceFile = options.traceFile;
        // A trace that cannot be written is said at once, on standard error
        // and in the log, and the exit status says it too.
        bool traceFailed = false;
        auto logNotes = std::make_shared<std::function<void(const std::string&)>>();
        plan.onTraceFailed = [say, program, logNotes, &traceFailed](const std::string& why) {
            say(stderr, program + ": " + why + "\n");
            if (*logNotes) (*logNotes)(why);
            traceFailed = true;
        };
        shell::PortProblem problem;
        shell::TraceNote traceNote;
        FormSetup setup;
        // The gang form's ports each trace into a file of their own (ui/gangForm.h).
        const bool gangForm = options.ports.size() > 1;
        shell::PortPlan opened = plan;
        if (gangForm) opened.traceFile.clear();
        setup.portOpener = shell::makePortOpener(opened, problem, &traceNote);
        if (!setup.portOpener) {
            say(stderr, program + ": " + (problem.kind == shell::PortProblem::Kind::Faults ? "--simulate: " : "") +
                            problem.why + "\n");
            platform::installMessageBoxHandler({});
            toolkit.finish();
            return {2, true};
        }
        setup.portPlan = plan;
        setup.logNotes = logNotes;
        setup.traceNote = traceNote;
        // SIGTERM, SIGHUP, SIGINT: Cancel, then Exit, with the settings saved.
        platform::installStopHandler(noteStopRequest);
        setup.stopRequested = stopRequestNoted;
        // A report of a failed open carries the window's explanation with it.
        setup.onOpenFailureNote = [say, program, traceNote](const std::vector<std::string>& lines) {
            for (const std::string& l : lines) {
                say(stderr, program + ": " + l + "\n");
                if (traceNote) traceNote("NOTE " + l);
            }
        };
        if (options.port) env.setPortNumber(*options.port);
        // The station record: on unless the command line or the settings
        // file turn it off; its thread writes it, and a failure is said in
        // the log.
        std::unique_ptr<shell::StationRecord> station;
        if (options.stationRecord.value_or(env.stationRecord()))
            station = std::make_unique<shell::StationRecord>(shell::stationDirectory());
        setup.station = station.get();
        setup.provenance = shell::systemProvenance(version, gangForm ? "gang window" : "window");

        std::string why;
        if (const std::optional<FormNumbers> numbers = readFormNumbers(text, why)) {
            WindowRun run{env, text, std::move(setup), *numbers, options, program};
            const bool gang = options.ports.size() > 1;
            if (gang) env.setGangPorts(shell::formatPortList(options.ports));
            for (const std::string& f : gang ? toolkit.runGang(run) : toolkit.run(run)) {
                say(stderr, program + ": cannot save " + f + "\n");
                end.status = 1;
            }
            if (traceFailed && end.status == 0) end.status = 1;
        } else {
            // The standard box for a window that cannot be built.
            showError(why, program);
        }
    }

    if (const platform::FileWrite saved = env.saveSettings(); !saved) {
        const std::string why = settingsNotSavedText(env.settingsPath(), saved);
        say(stderr, program + ": " + why + "\n");
        // A scripted run that ends itself must not stop at a box.
        if (!options.quitWhen) {
            platform::MessageBoxRequest box{why, program, platform::MessageIcon::Warning,
                                            platform::MessageOwner::Application};
            platform::showMessageBox(box);
        }
    }
    platform::installMessageBoxHandler({});
    toolkit.finish();
    return end;
}

int programStatus(const ProgramEnd& end) {
    if (!end.cleanUp) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(end.status);
    }
    return end.status;
}

}  // namespace ui
