// A lock file of this user's alone, shared by the single-instance marker
// and the port locks: the directory must belong to this user and be
// writable by nobody else, and the file must be a plain file of ours,
// opened relative to the checked directory without following links and
// made with mode 0600. Anything else found there is refused.
#pragma once

#include <string>

namespace platform::posix {

enum class LockResult {
    Locked,  // `fd` holds the exclusive lock
    Taken,   // another open file holds it; `fd` is the file, open, to read who
    Failed,  // `why` names the place at fault; `fd` is -1
};

// Opens `fileName` in `directory` as above and takes its exclusive lock
// without waiting. The caller closes `fd` (which drops the lock).
LockResult lockFileIn(const std::string& directory, const std::string& fileName, int& fd, std::string& why);

// "/tmp/kt6143r-<uid>", made (mode 0700) when missing; empty with `why`
// when it cannot be.
std::string lockDirectory(std::string& why);

}  // namespace platform::posix
