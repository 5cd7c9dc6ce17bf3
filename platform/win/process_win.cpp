#include <windows.h>

#include "platform/process.h"

namespace platform {

void abnormalTermination() {
    static const char msg[] = "Abnormal program termination\n";
    DWORD written = 0;
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err != nullptr && err != INVALID_HANDLE_VALUE) WriteFile(err, msg, sizeof msg - 1, &written, nullptr);
    // No exit handlers, no destructors: the settings file is not written.
    TerminateProcess(GetCurrentProcess(), 3);
    ExitProcess(3);
}

}  // namespace platform
