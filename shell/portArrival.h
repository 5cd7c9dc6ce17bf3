// Waiting for the device of a port to be plugged in, without looking again
// and again: the command-line writer's --wait-for-port, and what the
// windows hear when adapters come and go.
//
// A PortArrival follows one COM number under a port plan. look() says
// whether its device is there; while it is absent, the arrival holds a
// platform::DeviceWatch over where it would appear, and prepareWait() is
// what the front end's heartbeat sleeps on. After that wait ended for it,
// changed() takes the watch's notifications and looks again. A device that
// has just appeared settles for kArrivalSettleMs first (udev gives a new
// node its group and its by-id names a moment after the kernel made it),
// so it is Present only once it can be opened. The watch is made before
// the second look, so an arrival between the two is never missed. Only a
// path with nothing at it is waited for: one that is something else (a
// FIFO, a folder, a name too long) is left to the open, which says why at
// once. Where the system refuses the watch, the watch looks slowly
// (platform::DeviceWatch::slowLook) and the front end says so once
// (newSlowLook). No toolkit, no printing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/deviceWatch.h"
#include "platform/portSurvey.h"
#include "shell/portAdvice.h"
#include "shell/ports.h"

namespace shell {

// How long a device that has just appeared is left alone before use.
inline constexpr std::uint32_t kArrivalSettleMs = 500;

using DeviceWatchMaker =
    std::function<std::unique_ptr<platform::DeviceWatch>(const std::vector<std::string>& paths, std::string& why)>;

class PortArrival {
public:
    enum class Status {
        Present,      // there, or never to be waited for: go on
        Absent,       // not there: sleep on prepareWait(), then changed()
        Settling,     // just appeared: the same, until the settle time is over
        CannotWatch,  // absent, and the system gives no watch (why())
    };

    // `survey` must outlive the arrival.
    PortArrival(std::int32_t portNumber, PortPlan plan, const platform::PortSurvey& survey,
                DeviceWatchMaker makeWatch = platform::makeSystemDeviceWatch);
    ~PortArrival();

    // Looks at the device now (at the start of a unit: a device that left
    // since the last one is waited for again).
    Status look();
    // After a wait that ended for prepareWait() or at its due time: takes
    // the notifications and looks.
    Status changed();
    // What to sleep on while Absent or Settling (the watch's handle, and
    // the end of the settle time as its due tick).
    platform::InputWait prepareWait();

    // The device as last looked at: its path for "waiting for ...".
    const PortDevice& device() const { return device_; }
    const std::string& why() const { return why_; }
    // Why the watch looks only once a second, the first time it does
    // (after look() or changed()); empty otherwise, and every later time.
    std::string newSlowLook();

private:
    Status decide(bool present);

    std::int32_t portNumber_;
    PortPlan plan_;
    const platform::PortSurvey& survey_;
    DeviceWatchMaker makeWatch_;
    std::unique_ptr<platform::DeviceWatch> watch_;
    PortDevice device_;
    std::optional<std::uint32_t> settleEnd_;
    std::string why_;
    bool slowLookSaid_ = false;
};

}  // namespace shell
