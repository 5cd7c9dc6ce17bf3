// The single-instance marker on Windows is a named mutex: its existence
// alone marks the first copy (it is never waited on or owned), and the
// system removes it when the last handle goes, however the holder ends.
#include <windows.h>

#include "platform/osError.h"
#include "platform/singleInstance.h"

namespace platform {

SingleInstanceMarker::~SingleInstanceMarker() { release(); }

void SingleInstanceMarker::release() {
    if (handle_ >= 0) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

// Mutex names live in the log-on session's own namespace; there is no
// directory to choose.
std::string SingleInstanceMarker::defaultDirectory() { return {}; }

SingleInstanceMarker::Outcome SingleInstanceMarker::acquire(const std::string& name) { return acquire(name, {}); }

SingleInstanceMarker::Outcome SingleInstanceMarker::acquire(const std::string& name, const std::string& directory) {
    release();
    // A directory (tests give one to keep their markers apart) becomes part
    // of the name; a backslash would name a kernel namespace, so it goes.
    std::string full = name;
    if (!directory.empty()) {
        full += " in ";
        for (char c : directory) full += c == '\\' ? '/' : c;
    }
    failure_.clear();
    SetLastError(ERROR_SUCCESS);
    const HANDLE h = CreateMutexA(nullptr, FALSE, full.c_str());
    if (h == nullptr) {  // e.g. a same-named object of another kind, or of another user
        failure_ = "cannot make the mutex \"" + full + "\": " + osErrorText(static_cast<int>(GetLastError()));
        return Outcome::Failed;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(h);
        return Outcome::Taken;
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    return Outcome::First;
}

}  // namespace platform
