/*
 * Formats one port's messages for the console; the bar and a terminal's prompt share its status
 * line, which answered() and clear() empty.
 */
#include "cli/runDisplay.h"

#include "cli/exitStatus.h"

namespace cli {

std::string OnePortDisplay::deviceOf(const std::string& path, std::int32_t port) const {
    return (path.empty() ? std::string("no device") : path) + " (COM" + std::to_string(port) + ")";
}

void OnePortDisplay::bar(std::size_t, std::int32_t, const std::string& label, const ProgressSnapshot& p) {
    // One column stays free, as a line filling the full width can wrap on some terminals.
    con_.status(formatProgressBar(label, p, width_ - 1));
}

void OnePortDisplay::prompt(std::int32_t, std::int32_t, std::int32_t radio) {
    const std::string prompt = "Connect radio No." + std::to_string(radio) + " and press Enter (Ctrl-C ends the run)";
    if (con_.terminal())
        con_.status(prompt);
    else
        con_.note(prompt);
}

std::string OnePortDisplay::awaited(std::int32_t, std::int32_t radio) const {
    return "radio No." + std::to_string(radio);
}

void OnePortDisplay::summary(const std::vector<PortSummary>& rows, int status, bool keepGoing) {
    std::int32_t written = 0, failed = 0;
    for (const PortSummary& r : rows) {
        written += r.written;
        // Units cancelled by a signal are left out, so this can be less than the sum of `failed`.
        failed += r.failedOrTimedOut;
    }
    const std::string units = std::to_string(written) + (written == 1 ? " unit" : " units") + " written";
    // Without --keep-going a run that ends in any other status prints no count here, even when
    // verbose.
    if (keepGoing)
        con_.note(units + ", " + std::to_string(failed) + " failed");
    else if (status == kExitOk && con_.verbose())
        con_.note(units);
}

}  // namespace cli
