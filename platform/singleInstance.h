// The marker of the first running copy of a program, one per user.
//
// On Linux the first copy binds a socket in the abstract namespace whose
// name carries the user's id and the marker's name, and keeps it for the
// rest of its life; a later copy of the same user finds the name bound. The
// system drops the name when the holder ends, however it ends (exit, crash,
// kill), so a dead copy never blocks the next start, and nothing in the
// environment ($XDG_RUNTIME_DIR and the like) changes which name is meant.
//
// The abstract namespace has no owners, so a later copy asks the holder for
// its user id. When the name is held by another user (or by a socket that
// does not answer), or the namespace is not available, the marker falls
// back to an exclusive lock on a lock file in "/tmp/kt6143r-<uid>": the
// directory must belong to us and be writable by nobody else, and the lock
// file must be a plain file of ours, opened without following links and
// made with mode 0600. Anything else found there is refused. The holder of
// the name takes that lock as well, so a name whose queue of askers is full
// (which anyone can bring about) is decided by the lock file.
//
// On Windows the marker is a mutex of that name in the log-on session's
// namespace, created and never owned: its existence alone marks the first
// copy, and the system removes it with the last handle. There the
// `directory` of acquire() becomes part of the mutex's name, which keeps
// the markers of tests apart, and defaultDirectory() is empty.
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

    // Takes the marker `name` for this user, as above. A marker held by this
    // object before is released first.
    Outcome acquire(const std::string& name);
    // Takes the lock file of `name` in `directory` alone (which must exist
    // and pass the checks above); for tests and private sandboxes.
    Outcome acquire(const std::string& name, const std::string& directory);

    bool held() const { return handle_ >= 0; }
    // Why the last acquire() gave Failed, naming the place at fault;
    // empty after any other outcome.
    const std::string& failure() const { return failure_; }
    void release();

    // The lock files' directory: "/tmp/kt6143r-<uid>" (made by acquire()
    // when missing), whatever the environment says.
    static std::string defaultDirectory();
    // The lock file's name: the marker name with every character outside
    // [A-Za-z0-9._-] turned into '_', then ".lock".
    static std::string fileNameFor(const std::string& name);

private:
    Outcome acquireLock(const std::string& name, const std::string& directory);

    std::intptr_t handle_ = -1;  // the system's handle of the socket or the lock file
    std::intptr_t lockHandle_ = -1;  // Linux: the lock file a holder of the name keeps too
    std::string failure_;
};

}  // namespace platform
