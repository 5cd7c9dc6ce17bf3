// One writer per port among the copies of this tool, whatever the system's
// own exclusion lets by (root passes TIOCEXCL; wine lets a second program
// open a COM port that leads to a pseudo-terminal). The system's serial
// device (withPortLock) takes the port's lock before it opens the port and
// keeps it until it closes, so a second copy stops before it has touched a
// line, and is told who holds the port.
//
// Linux: an exclusive lock on a lock file beside the single-instance
// marker's ("/tmp/kt6143r-<uid>/port_dev_ttyUSB0.lock", named after the
// device the path resolves to, so a by-id link and its node are one port),
// holding the holder's process id and program name. Windows: a named mutex
// "Local\kt6143r port COM3" in the log-on session's namespace, with the
// holder in a small named mapping beside it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/portSurvey.h"
#include "platform/serialDevice.h"

namespace platform {

class PortLock {
public:
    enum class Outcome {
        Ours,    // this object holds the port's lock
        Held,    // another copy holds it (holder())
        NoLock,  // no lock could be made or none is needed (why(), empty
                 // for a path that leads nowhere); the open goes on alone
    };

    PortLock() = default;
    ~PortLock();
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    // Takes the lock of the port at `path`; one held before is released.
    Outcome acquire(const std::string& path);
    void release();
    bool held() const { return handle_ != -1; }

    // After Held: who holds the port ("kt6143r-flash (process 4242),
    // another copy of this tool").
    const std::string& holder() const { return holder_; }
    // After NoLock: why there is none.
    const std::string& why() const { return why_; }

    // A holder as the words above give it (none known: "another copy of
    // this tool").
    static std::string describe(const std::optional<PortHolder>& holder);

private:
    std::intptr_t handle_ = -1;
    std::intptr_t note_ = -1;  // Windows: the mapping that names the holder
    std::string holder_;
    std::string why_;
};

// `device` behind the port lock: its open takes the lock first and fails
// with Busy, "open PATH: held by <holder()>", untouched, when another copy
// holds it; its close (and a failed open) drops the lock.
std::unique_ptr<SerialDevice> withPortLock(std::unique_ptr<SerialDevice> device);

}  // namespace platform
