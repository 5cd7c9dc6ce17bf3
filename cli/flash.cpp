#include "cli/flash.h"

#include "cli/exitStatus.h"
#include "cli/run.h"
#include "cli/runDisplay.h"
#include "shell/environment.h"
#include "shell/ports.h"

namespace cli {

void noteStop(StopRequest& stop, int signo) {
    // The cause first: a loop that sees the count also sees who asked.
    int none = 0;
    // Only the first signal is kept: SIGINT followed by SIGTERM leaves SIGINT here and a count of
    // 2.
    stop.signal.compare_exchange_strong(none, signo);
    stop.count.fetch_add(1);
    if (platform::Heartbeat* h = stop.heartbeat.load()) h->wake();
}

std::int32_t defaultPort(const std::string& settingsPath, std::string* problem) {
    // The window reads it the same way and says the same about it.
    const StoredPort stored = readStoredPort(settingsPath, kPortMin);
    if (problem) *problem = stored.problem;
    return stored.port;
}

int runFlash(const Options& options, FlashIo& io) {
    OnePortDisplay display(io.out, io.err, {io.outIsTerminal, io.terminalControls}, options.verbosity,
                           io.terminalWidth, io.outputThread);
    // The fault rows are meant for the built-in simulator, so they go unchecked when the caller
    // supplies its own radio.
    if (options.simulate && !io.simulatedRadio) {
        const std::string why = shell::checkFaults(options.faults);
        if (!why.empty()) {
            display.error("--simulate: " + why);
            display.raw(std::string("Try '") + kProgramName + " --help' for more information.");
            return kExitUsage;
        }
    }
    GangTarget target;
    // A port given in the options bypasses the stored one, so a bad ComPort value draws no warning
    // then.
    if (options.port) {
        target.port = *options.port;
    } else {
        std::string problem;
        target.port = defaultPort(io.settingsPath, &problem);
        if (!problem.empty()) display.error("warning: " + problem);
    }
    target.device = options.device;
    target.simulated = options.simulate;
    target.faults = options.faults;
    target.label = "COM" + std::to_string(target.port);
    RunShape shape;
    shape.ports = readPortMap(io.settingsPath);
    return runTargets(options, io, {std::move(target)}, display, shape);
}

}  // namespace cli
