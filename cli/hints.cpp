#include "cli/hints.h"

#include "shell/portAdvice.h"

namespace cli {

std::string openFailureHint(std::int32_t port, const platform::SerialStatus& status, const std::string& devicePath,
                            const shell::PortPlan& plan, const platform::PortSurvey& survey) {
    return shell::openFailureSummary(port, devicePath, status, plan, survey);
}

}  // namespace cli
