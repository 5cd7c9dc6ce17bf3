/*
 * Writes a fixed message to stderr, then ends the process.
 */
#include "platform/process.h"

#include <unistd.h>

namespace platform {

void abnormalTermination() {
    static const char msg[] = "Abnormal program termination\n";
    ssize_t ignored = ::write(STDERR_FILENO, msg, sizeof msg - 1);
    (void)ignored;
    // Runs no atexit handlers or static destructors.
    _exit(3);
}

}  // namespace platform
