// The marker of the first running copy of a program.
//
// The first copy takes an exclusive lock on a lock file named after the
// marker and holds it for the rest of its life; a later copy finds the lock
// taken. The system drops the lock when the holder ends, however it ends
// (exit, crash, kill), so a dead copy never blocks the next start. The lock
// file itself stays; only the lock counts.
//
// The lock file lives in the user's runtime directory ($XDG_RUNTIME_DIR),
// else in a directory of the user's own in the temporary directory, so the
// rule holds per user. The directory must belong to us and be writable by
// nobody else, and the lock file must be a plain file of ours: anything else
// found there (a link planted by someone, say) is refused.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

class SingleInstanceMarker {
public:
    enum class Outcome {
        First,   // we hold the marker
        Taken,   // another live process holds it
        Failed,  // the marker could not be made or checked
    };

    SingleInstanceMarker() = default;
    // Releases the marker when held.
    ~SingleInstanceMarker();
    SingleInstanceMarker(const SingleInstanceMarker&) = delete;
    SingleInstanceMarker& operator=(const SingleInstanceMarker&) = delete;

    // Takes the marker `name` in the default directory. A marker held by
    // this object before is released first.
    Outcome acquire(const std::string& name);
    // The same in `directory`, which must exist and pass the checks above.
    Outcome acquire(const std::string& name, const std::string& directory);

    bool held() const { return handle_ >= 0; }
    void release();

    // $XDG_RUNTIME_DIR when it is a usable directory of ours, else
    // "/tmp/kt6143r-<uid>" (made by acquire() when missing).
    static std::string defaultDirectory();
    // The lock file's name: the marker name with every character outside
    // [A-Za-z0-9._-] turned into '_', then ".lock".
    static std::string fileNameFor(const std::string& name);

private:
    std::intptr_t handle_ = -1;  // the system's handle of the open lock file
};

}  // namespace platform
