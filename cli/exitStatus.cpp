#include "cli/exitStatus.h"

#include <cstdio>

namespace cli {

namespace {
constexpr std::int32_t kUnknownCode = 11;
}

const char* errorName(std::int32_t code) {
    if (code < 0 || code >= static_cast<std::int32_t>(kErrorNames.size())) return kErrorNames[kUnknownCode];
    return kErrorNames[static_cast<std::size_t>(code)];
}

int exitStatusForError(std::int32_t code) {
    if (code < 1 || code > kUnknownCode) code = kUnknownCode;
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
