#include "cli/hints.h"

namespace cli {

std::string openFailureHint(const platform::SerialStatus& status) {
    using platform::SerialError;
    std::string reason = platform::describe(status.error);
    switch (status.error) {
    case SerialError::PermissionDenied:
        return reason + "; add your user to the dialout group (sudo adduser $USER dialout) and log in again";
    case SerialError::NotFound:
    case SerialError::Gone:
        return reason + "; check that the programming cable and its USB adapter are plugged in "
                        "(--list-ports shows the ports present)";
    case SerialError::Busy:
        return reason + "; another program holds the port: close terminal programs, "
                        "or stop ModemManager from probing the adapter";
    default:
        if (!status.detail.empty()) reason += " (" + status.detail + ")";
        return reason;
    }
}

}  // namespace cli
