#include "cli/exitStatus.h"

#include <cstdio>

#include "platform/console.h"

namespace cli {

int exitStatusForError(std::int32_t code) {
    if (code <= seq::number(seq::Error::None) || code >= seq::kErrorCount) return exitFor(seq::Error::LinkFailed);
    return kExitErrorBase + code;
}

int exitStatusForSignal(int signo) { return kExitSignalBase + signo; }

std::vector<std::pair<int, std::string>> exitTable() {
    std::vector<std::pair<int, std::string>> rows;
    for (const ExitRow& row : kOutcomeTable) rows.emplace_back(row.status, row.meaning);
    for (const platform::StopCause& c : platform::stopCauses())
        rows.emplace_back(exitStatusForSignal(c.signalNumber), std::string(c.words) + " (a running write is cancelled first)");
    return rows;
}

std::string exitTableText() {
    std::string out;
    for (const auto& [status, meaning] : exitTable()) {
        char line[160];
        std::snprintf(line, sizeof line, "  %3d  %s\n", status, meaning.c_str());
        out += line;
    }
    return out;
}

}  // namespace cli
