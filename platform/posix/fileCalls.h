// The system calls that whole-file replacement makes, behind a table so tests
// can make one of them fail, or write in short pieces, and see that the old
// file survives.
#pragma once

#include <sys/types.h>

namespace platform::posix {

struct FileCalls {
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*fsync)(int fd);
    int (*renameat)(int fromDir, const char* from, int toDir, const char* to);
};

// The table in use; starts with the real calls.
FileCalls& fileCalls();
// The real calls.
FileCalls realFileCalls();

}  // namespace platform::posix
