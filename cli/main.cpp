// kt6143r-flash: the command-line writer. Everything it does is in
// runFlash(); this file ties it to the process: arguments, stop requests,
// the terminal and standard input.
#include <cstdlib>
#include <iostream>

#include "cli/devices.h"
#include "cli/exitStatus.h"
#include "cli/flash.h"
#include "cli/gang.h"
#include "cli/options.h"
#include "platform/console.h"
#include "platform/exePath.h"
#include "shell/environment.h"
#include "shell/stationRecord.h"

namespace {

cli::StopRequest g_stop;

void onStop(int signo) { cli::noteStop(g_stop, signo); }

cli::InputEvent pollStdin() {
    switch (platform::pollStandardInput()) {
        case platform::InputEvent::Nothing: return cli::InputEvent::Nothing;
        case platform::InputEvent::Line: return cli::InputEvent::Line;
        case platform::InputEvent::Ended: break;
    }
    return cli::InputEvent::Ended;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const cli::ParseResult parsed = cli::parseArguments(args);
    switch (parsed.action) {
    case cli::Action::UsageError:
        std::cerr << cli::kProgramName << ": " << parsed.error << "\n"
                  << "Try '" << cli::kProgramName << " --help' for more information.\n";
        return cli::kExitUsage;
    case cli::Action::Help: std::cout << cli::usageText(); return cli::kExitOk;
    case cli::Action::Version: std::cout << cli::versionText(); return cli::kExitOk;
    default: break;
    }

    // The settings file, read only: its port and its port mapping. The
    // window's, unless --config or $KT6143R_CONFIG names another, which must
    // then be there: a fixture must not fall back to defaults on a typo.
    bool named = false;
    const std::string settings =
        cli::chosenSettingsPath(parsed.options, std::getenv(cli::kConfigVariable), platform::executablePath(), named);
    if (named) {
        if (const std::string problem = cli::namedSettingsProblem(parsed.options, settings); !problem.empty()) {
            std::cerr << cli::kProgramName << ": " << problem << "\n";
            return cli::kExitSetup;
        }
    }
    if (parsed.action == cli::Action::ListPorts)
        return cli::printPortList(settings, parsed.options.json, std::cout, std::cerr);

    platform::installStopHandler(onStop);
    // A click into the console must not hold the output; the console's mode
    // comes back however the run ends.
    const platform::QuickEditOff quickEdit;
    cli::FlashIo io;
    io.out = &platform::standardStream(platform::StandardStream::Output);
    io.err = &platform::standardStream(platform::StandardStream::Error);
    io.outIsTerminal = platform::isTerminal(platform::StandardStream::Output);
    io.terminalControls = io.outIsTerminal && platform::enableTerminalControls();
    io.terminalWidth = platform::terminalColumns();
    io.outputThread = true;
    io.pollInput = pollStdin;
    io.inputHandle = platform::standardInputHandle();  // the wait for Enter sleeps on it
    io.discardInput = platform::discardTypedInput;
    io.stop = &g_stop;
    io.settingsPath = settings;
    // On unless --station-record off or StationRecord=0 says otherwise.
    if (parsed.options.stationRecord.value_or(readStationRecordSetting(settings)))
        io.stationDirectory = shell::stationDirectory();
    return cli::isGang(parsed.options) ? cli::runGang(parsed.options, io) : cli::runFlash(parsed.options, io);
}
