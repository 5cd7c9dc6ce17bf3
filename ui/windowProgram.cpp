#include "ui/windowProgram.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include "platform/console.h"
#include "platform/messageBox.h"
#include "platform/portSurvey.h"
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

// A box of the program's own outside the window; a stop request while it
// is open closes it.
void showBox(WindowToolkit& toolkit, const platform::MessageBoxRequest& box) {
    setStopResponder(&toolkit, [&toolkit] { toolkit.closeBoxes(); });
    platform::showMessageBox(box);
    clearStopResponder(&toolkit);
}

void showError(WindowToolkit& toolkit, const std::string& text, const std::string& caption) {
    platform::MessageBoxRequest box;
    box.text = text;
    box.caption = caption;
    box.icon = platform::MessageIcon::Error;
    box.owner = platform::MessageOwner::Application;
    showBox(toolkit, box);
}

// One run of the program, phase by phase: the command line, the toolkit and
// the single-instance rule, the window's setup, the window, the settings.
class ProgramRun {
public:
    ProgramRun(WindowToolkit& toolkit, const std::string& program, const std::string& version,
               shell::Environment& env, text::TextStore& text)
        : toolkit_(toolkit), program_(program), version_(version), env_(env), text_(text) {}

    // What only asks for text, or is wrong, ends here, before the toolkit.
    std::optional<ProgramEnd> readCommandLine(const std::vector<std::string>& args);
    // The toolkit takes its own options; a second copy ends here, silently.
    std::optional<ProgramEnd> startToolkit();
    // The text's marker; a text without it is told in its box, and no
    // window runs.
    bool markerOk();
    // --port auto and --port all, before the port plan is made from the
    // environment's mapping: auto makes the current port lead to the one
    // adapter present; all maps a number to each adapter present for this
    // run and makes the run the gang form over them (one adapter: its
    // window). False, said on standard error and in a box, when all finds
    // no adapter.
    bool choosePortsByCable();
    // The port plan, the trace, the stop handler and what a failed open
    // says, into `setup`; a plan that cannot be opened ends here.
    std::optional<ProgramEnd> prepareWindow(FormSetup& setup);
    // The one-port window or the gang form, until it ends.
    void runWindow(FormSetup setup);
    // The settings written back, the toolkit gone.
    ProgramEnd finish();

private:
    // Every line quotes something outside (an option, a path, a settings
    // value): its control bytes are shown, never obeyed by the terminal.
    void say(std::FILE* to, const std::string& line) {
        toolkit_.useConsole();
        std::fprintf(to, "%s", platform::printable(line, platform::LineBreaks::Kept).c_str());
        std::fflush(to);
    }
    ProgramEnd wrongCommandLine(const std::string& why) {
        say(stderr, program_ + ": " + why + "\nTry '" + program_ + " --help'.\n");
        return ProgramEnd{2, false};
    }

    WindowToolkit& toolkit_;
    const std::string& program_;
    const std::string& version_;
    shell::Environment& env_;
    text::TextStore& text_;
    Options options_;
    ProgramEnd end_;
    // A trace that cannot be written is said at once, on standard error and
    // in the log, and the exit status says it too.
    bool traceFailed_ = false;
    shell::TraceNote traceNote_;  // the trace's notes, the settings' last words too
};

std::optional<ProgramEnd> ProgramRun::readCommandLine(const std::vector<std::string>& args) {
    ParseResult parsed = parseOptions(args);
    if (!parsed.error.empty()) return wrongCommandLine(parsed.error);
    options_ = std::move(parsed.options);
    if (options_.help) {
        say(stdout, usageText(program_));
        return ProgramEnd{0, false};
    }
    if (options_.version) {
        say(stdout, "kt6143r " + version_ + "\n");
        return ProgramEnd{0, false};
    }
    if (options_.simulate)
        if (const std::string why = shell::checkFaults(options_.faults); !why.empty())
            return wrongCommandLine("--simulate: " + why);
    return std::nullopt;
}

std::optional<ProgramEnd> ProgramRun::startToolkit() {
    // Called when the environment is destroyed without a save before, after
    // the toolkit has gone: plain standard error.
    env_.setSaveFailureHandler([&env = env_, program = program_](const platform::FileWrite& result) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(),
                     platform::printable(settingsNotSavedText(env.settingsPath(), result)).c_str());
    });
    // With nothing left for the toolkit, a second copy needs no toolkit to
    // know that its command line is right.
    std::vector<std::string> rest = options_.rest;
    if (!env_.isFirstInstance() && rest.size() <= 1) return ProgramEnd{};
    if (const std::string unknown = toolkit_.start(rest); !unknown.empty())
        return wrongCommandLine("unknown option '" + unknown + "'");
    if (!env_.isFirstInstance()) {
        toolkit_.finish();
        return ProgramEnd{};
    }
    return std::nullopt;
}

bool ProgramRun::markerOk() {
    if (!env_.markerProblem().empty()) say(stderr, program_ + ": warning: " + env_.markerProblem() + "\n");
    if (textMarkerOk(text_)) return true;
    showError(toolkit_, kFatalOvlText, toolkit_.fatalCaption(program_));
    return false;
}

bool ProgramRun::choosePortsByCable() {
    if (options_.autoPort) env_.useAutoPort();
    if (!options_.allPorts) return true;
    const platform::PortSurvey* given = toolkit_.portSurvey();
    const platform::PortSurvey& survey = given ? *given : platform::systemPortSurvey();
    std::string why;
    const std::vector<shell::AdapterPort> adapters =
        shell::everyUsbAdapter(survey.present ? survey.present() : std::vector<platform::SerialPortInfo>{}, why);
    if (adapters.empty()) {
        say(stderr, program_ + ": " + why + "\n");
        if (!options_.quitWhen) showError(toolkit_, why, program_);
        end_.status = 1;
        return false;
    }
    options_.ports.clear();
    for (const shell::AdapterPort& a : adapters) {
        env_.mapForThisRun(a.port, a.device);
        options_.ports.push_back(a.port);
    }
    if (options_.ports.size() == 1) {
        options_.port = options_.ports.front();
        options_.ports.clear();
    }
    return true;
}

std::optional<ProgramEnd> ProgramRun::prepareWindow(FormSetup& setup) {
    shell::PortPlan plan;
    plan.ports = env_.portMap();
    plan.survey = toolkit_.portSurvey();
    setup.portSurvey = toolkit_.portSurvey();
    plan.simulate = options_.simulate;
    plan.faults = options_.faults;
    plan.traceFile = options_.traceFile;
    auto logNotes = std::make_shared<std::function<void(const std::string&)>>();
    plan.onTraceFailed = [this, logNotes](const std::string& why) {
        say(stderr, program_ + ": " + why + "\n");
        if (*logNotes) (*logNotes)(why);
        traceFailed_ = true;
    };
    shell::PortProblem problem;
    // The gang form's ports each trace into a file of their own (ui/gangForm.h).
    shell::PortPlan opened = plan;
    if (options_.ports.size() > 1) opened.traceFile.clear();
    setup.portOpener = shell::makePortOpener(opened, problem, &traceNote_);
    if (!setup.portOpener) {
        say(stderr, program_ + ": " + (problem.kind == shell::PortProblem::Kind::Faults ? "--simulate: " : "") +
                        problem.why + "\n");
        platform::installMessageBoxHandler({});
        toolkit_.finish();
        return ProgramEnd{2, true};
    }
    setup.portPlan = plan;
    setup.logNotes = logNotes;
    setup.traceNote = traceNote_;
    // SIGTERM, SIGHUP, SIGINT: Cancel, then Exit, with the settings saved.
    platform::installStopHandler(noteStopRequest);
    setup.stopRequested = stopRequestNoted;
    setup.stopRequestCount = stopRequestCount;
    // A report of a failed open carries the window's explanation with it.
    setup.onOpenFailureNote = [this, traceNote = traceNote_](const std::vector<std::string>& lines) {
        for (const std::string& l : lines) {
            say(stderr, program_ + ": " + l + "\n");
            if (traceNote) traceNote("NOTE " + l);
        }
    };
    if (options_.port) env_.setPortNumber(*options_.port);
    return std::nullopt;
}

void ProgramRun::runWindow(FormSetup setup) {
    std::string why;
    const std::optional<FormNumbers> numbers = readFormNumbers(text_, why);
    if (!numbers) {
        showError(toolkit_, why, program_);  // the standard box for a window that cannot be built
        return;
    }
    const bool gang = options_.ports.size() > 1;
    // The station record: on unless the command line or the settings file
    // turn it off. Its own thread writes it; a failure is said in the log.
    std::unique_ptr<shell::StationRecord> station;
    if (options_.stationRecord.value_or(env_.stationRecord()))
        station = std::make_unique<shell::StationRecord>(shell::stationDirectory());
    setup.station = station.get();
    // Hands-free as the command line says, else as the settings file does.
    setup.connectAttempts = options_.connectAttempts ? options_.connectAttempts : env_.handsFree().connectAttempts;
    setup.waitForPort = options_.waitForPort.value_or(env_.handsFree().waitForPort.value_or(false));
    setup.provenance = shell::systemProvenance(version_, gang ? "gang window" : "window");
    WindowRun run{env_, text_, std::move(setup), *numbers, options_, program_};
    if (gang) env_.setGangPorts(options_.allPorts ? std::string(shell::kAllPorts) : shell::formatPortList(options_.ports));
    for (const std::string& f : gang ? toolkit_.runGang(run) : toolkit_.run(run)) {
        say(stderr, program_ + ": cannot save " + f + "\n");
        end_.status = 1;
    }
    if (traceFailed_ && end_.status == 0) end_.status = 1;
}

ProgramEnd ProgramRun::finish() {
    if (const platform::FileWrite saved = env_.saveSettings(); !saved) {
        const std::string why = settingsNotSavedText(env_.settingsPath(), saved);
        say(stderr, program_ + ": " + why + "\n");
        if (stopRequestNoted() != 0) {
            // Told to stop (a log-off, a kill): no box that nobody may see.
            if (traceNote_) traceNote_("NOTE " + why);
        } else if (!options_.quitWhen) {  // a scripted run that ends itself must not stop at a box
            showBox(toolkit_, {why, program_, platform::MessageIcon::Warning, platform::MessageOwner::Application});
        }
    }
    platform::installMessageBoxHandler({});
    toolkit_.finish();
    return end_;
}

}  // namespace

ProgramEnd runWindowProgram(WindowToolkit& toolkit, const std::vector<std::string>& args, const std::string& program,
                            const std::string& version, shell::Environment& env, text::TextStore& text) {
    ProgramRun run(toolkit, program, version, env, text);
    if (std::optional<ProgramEnd> end = run.readCommandLine(args)) return *end;
    if (std::optional<ProgramEnd> end = run.startToolkit()) return *end;
    if (run.markerOk() && run.choosePortsByCable()) {
        FormSetup setup;
        if (std::optional<ProgramEnd> end = run.prepareWindow(setup)) return *end;
        run.runWindow(std::move(setup));
    }
    return run.finish();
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
