#include "platform/serialDevice.h"

#include "platform/osError.h"


namespace platform {

const char* describe(SerialError error) {
    switch (error) {
        case SerialError::None: return "no error";
        case SerialError::NotFound: return "no such device";
        case SerialError::Busy: return "busy";
        case SerialError::PermissionDenied: return "permission denied";
        case SerialError::NotOpen: return "not open";
        case SerialError::Unsupported: return "setting not supported";
        case SerialError::Gone: return "device gone";
        case SerialError::Timeout: return "write timed out";
        case SerialError::Io: return "input/output error";
        case SerialError::Ambiguous: return "more than one device fits";
    }
    return "unknown error";
}

std::string describeStatus(const SerialStatus& s) {
    std::string text = describe(s.error);
    if (!s.detail.empty()) text += ": " + s.detail;
    if (s.osError != 0) {
        const std::string reason = osErrorText(s.osError);
        if (s.detail.find(reason) == std::string::npos) text += " (" + reason + ")";
    }
    return text;
}

}  // namespace platform
