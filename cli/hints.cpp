/*
 * Hands a failed open to the shell's summary, so the wording is kept in one place.
 */
#include "cli/hints.h"

#include "shell/portAdvice.h"

namespace cli {

std::string openFailureHint(const platform::SerialStatus& status, const std::string& devicePath,
                            const platform::PortSurvey& survey) {
    return shell::openFailureSummary(devicePath, status, survey);
}

}  // namespace cli
