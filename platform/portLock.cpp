#include "platform/portLock.h"

namespace platform {

std::string PortLock::describe(const std::optional<PortHolder>& holder) {
    if (!holder) return "another copy of this tool";
    return (holder->program.empty() ? std::string("this tool") : holder->program) + " (process " +
           std::to_string(holder->pid) + "), another copy of this tool";
}

}  // namespace platform
