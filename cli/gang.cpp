#include "cli/gang.h"

#include "cli/exitStatus.h"
#include "cli/gangDisplay.h"
#include "cli/run.h"
#include "platform/portSurvey.h"
#include "platform/printable.h"

namespace cli {

bool isGang(const Options& o) {
    if (o.allPorts) return true;
    std::string why;
    return resolveTargets(o, kPortMin, why).size() > 1;
}

int runGang(const Options& options, FlashIo& io, const GangHooks& hooks) {
    std::string why, portProblem;
    const std::int32_t port = defaultPort(io.settingsPath, &portProblem);
    if (!portProblem.empty() && options.ports.empty() && io.err)
        *io.err << kProgramName << ": warning: " << platform::printable(portProblem) << "\n";
    std::vector<GangTarget> targets;
    if (options.allPorts) {
        const platform::PortSurvey& survey = io.portSurvey ? *io.portSurvey : platform::systemPortSurvey();
        targets = allAdapterTargets(survey.present ? survey.present() : std::vector<platform::SerialPortInfo>{}, why);
        if (targets.empty()) {
            if (io.err) *io.err << kProgramName << ": " << platform::printable(why) << "\n";
            return exitStatusForError(seq::number(seq::Error::ComOpen));
        }
    } else {
        targets = resolveTargets(options, port, why);
    }
    if (targets.empty()) {
        if (io.err)
            *io.err << kProgramName << ": " << platform::printable(why) << "\nTry '" << kProgramName << " --help' for more information.\n";
        return kExitUsage;
    }
    // Said before the display and its output thread exist: both lines on
    // this thread, in their order.
    if (const std::string bad = checkTargetFaults(targets); !bad.empty()) {
        if (io.err)
            *io.err << kProgramName << ": " << platform::printable(bad) << "\nTry '" << kProgramName << " --help' for more information.\n";
        return kExitUsage;
    }
    std::vector<std::string> labels;
    for (const GangTarget& t : targets) labels.push_back(t.label);
    // Its port lines are redrawn by moving the cursor up over them: a
    // terminal that takes no escape sequences gets plain lines instead.
    GangDisplay display(io.out, io.err, io.outIsTerminal && io.terminalControls, io.terminalWidth, options.verbosity,
                        labels, io.outputThread);
    RunShape shape;
    shape.gang = true;
    shape.hooks = &hooks;
    shape.ports = readPortMap(io.settingsPath);
    return runTargets(options, io, std::move(targets), display, shape);
}

}  // namespace cli
