// Where the writer's port numbers lead, for every front end alike.
//
// A PortPlan says what the operator asked for, with the [Ports] mapping of
// the settings file read once when the program starts; makePortOpener()
// turns it into the PortOpener that the engine's link uses, and the port
// advice explains a number from the same plan. COM N goes through that
// mapping (link/portOpener.h), and a path of
// "sim" there, or --simulate for every port, is the simulated radio: each
// open meets a new radio with the plan's fault rows, so nothing has to
// outlive the device. With a trace file every device is wrapped so that
// its traffic is recorded; the opener keeps the file open for as long as
// it (or a copy) lives.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "link/portOpener.h"
#include "platform/portSurvey.h"
#include "platform/serialDevice.h"

namespace shell {

class UnitRecorder;

using DeviceDecorator =
    std::function<std::unique_ptr<platform::SerialDevice>(std::unique_ptr<platform::SerialDevice>)>;

struct PortPlan {
    // The [Ports] mapping, read once (readPortMap); empty: none (COM N is
    // the system's own name for it).
    PortMap ports;
    // Every port is the simulated radio.
    bool simulate = false;
    // Fault rows for the simulated radio (sim/faults.h).
    std::string faults;
    // Every port is this device path (or USB identity, or "auto"); empty:
    // mapped by number.
    std::string devicePath;
    // Where USB identities are looked up at each open; null: the system's
    // survey. Must outlive the opener.
    const platform::PortSurvey* survey = nullptr;
    // Record every device's traffic here, after what the file already
    // holds; empty: no trace.
    std::string traceFile;
    // The trace's size limit in bytes, this run's lines; 0: none. At the
    // limit a last line says so and nothing more is written.
    std::uint64_t traceMaxBytes = 0;
    // Told once, with the file and the system's reason, when a write into
    // the trace fails; the trace ends there.
    std::function<void(const std::string& why)> onTraceFailed;
    // Makes the simulated radio for each open; empty: a new radio with
    // `faults`.
    DeviceMaker simulatedRadio;
    // Wraps every device before the trace does (meters, benchmarks).
    DeviceDecorator decorate;
    // Keeps each unit's exchange in memory, in the trace's form, for a
    // failure record (shell/unitRecorder.h): emptied when a device is made
    // for the next unit. Null: nothing kept.
    std::shared_ptr<UnitRecorder> recorder;
};

struct PortProblem {
    enum class Kind { None, Faults, TraceFile } kind = Kind::None;
    std::string why;  // what is wrong, for the operator
};

// Empty when `faults` are valid fault rows for the simulated radio, else
// what is wrong with them.
std::string checkFaults(const std::string& faults);
// A new simulated radio with those fault rows, in its own cable; null for
// invalid rows.
std::unique_ptr<platform::SerialDevice> makeSimulatedRadio(const std::string& faults);

// Writes one line of the caller's own into the plan's trace, in the trace's
// form (link/traceDevice.h); does nothing without a trace file.
using TraceNote = std::function<void(const std::string& text)>;

// The opener for `plan`; empty, with `problem` set, when the fault rows are
// invalid or the trace file cannot be opened. `note`, when given, receives
// the writer of notes into the same trace; it keeps the file open too.
PortOpener makePortOpener(const PortPlan& plan, PortProblem& problem, TraceNote* note = nullptr);

}  // namespace shell
