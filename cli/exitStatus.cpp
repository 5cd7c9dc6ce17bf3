#include "cli/exitStatus.h"

#include <cstdio>

namespace cli {

int exitStatusForError(std::int32_t code) {
    if (code <= seq::number(seq::Error::None) || code >= seq::kErrorCount) return exitFor(seq::Error::LinkFailed);
    return kExitErrorBase + code;
}

int exitStatusForSignal(int signo) { return kExitSignalBase + signo; }

std::string exitTableText() {
    std::string out;
    for (const ExitRow& row : kExitTable) {
        char line[160];
        std::snprintf(line, sizeof line, "  %3d  %s\n", row.status, row.meaning);
        out += line;
    }
    return out;
}

}  // namespace cli
