#include "shell/ports.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "link/traceDevice.h"
#include "platform/forwarding_device.h"
#include "platform/tick.h"
#include "sim/faults.h"
#include "sim/radio.h"

namespace shell {

namespace {

// A simulated radio with its cable: the device keeps its own radio alive,
// so every unit that opens the port meets a new radio.
class OwnRadioDevice final : public platform::ForwardingDevice {
public:
    explicit OwnRadioDevice(sim::RadioOptions options) : radio_(std::make_unique<sim::Radio>(std::move(options))) {
        setInner(radio_->connect());
    }
    ~OwnRadioDevice() override { setInner(nullptr); }  // the cable goes before its radio

private:
    std::unique_ptr<sim::Radio> radio_;
};

// One trace per opener, shared by the devices of every unit and stamped
// from the moment it was opened.
struct TraceFile {
    explicit TraceFile(const std::string& path) : out(path, std::ios::out | std::ios::trunc) {}
    std::ofstream out;
    std::uint32_t origin = platform::tickCount();
};

// A traced device that keeps its trace file open for as long as it lives:
// the link may hold the device beyond the opener that made it.
class TracedDevice final : public platform::ForwardingDevice {
public:
    TracedDevice(std::unique_ptr<platform::SerialDevice> inner, std::shared_ptr<TraceFile> trace)
        : trace_(std::move(trace)) {
        setInner(std::make_unique<TraceDevice>(std::move(inner), trace_->out, trace_->origin));
    }
    ~TracedDevice() override { setInner(nullptr); }  // the trace's last lines go before its file

private:
    std::shared_ptr<TraceFile> trace_;
};

}  // namespace

std::string checkFaults(const std::string& faults) {
    sim::Faults parsed;
    std::string error;
    if (sim::parseFaults(faults, parsed, error)) return "";
    return error.empty() ? "invalid fault rows '" + faults + "'" : error;
}

std::unique_ptr<platform::SerialDevice> makeSimulatedRadio(const std::string& faults) {
    sim::RadioOptions options;
    std::string error;
    if (!sim::parseFaults(faults, options.faults, error)) return nullptr;
    return std::make_unique<OwnRadioDevice>(std::move(options));
}

PortOpener makePortOpener(const PortPlan& plan, PortProblem& problem, TraceNote* note) {
    problem = {};
    if (note) *note = [](const std::string&) {};
    // Parsed once, checked whether or not a port leads there: a [Ports]
    // entry may. Each open then makes a radio from the parsed rows.
    auto faults = std::make_shared<sim::Faults>();
    if (!plan.simulatedRadio) {
        std::string error;
        if (!sim::parseFaults(plan.faults, *faults, error)) {
            problem = {PortProblem::Kind::Faults, error.empty() ? "invalid fault rows '" + plan.faults + "'" : error};
            return {};
        }
    }
    std::shared_ptr<TraceFile> trace;
    if (!plan.traceFile.empty()) {
        trace = std::make_shared<TraceFile>(plan.traceFile);
        if (!trace->out) {
            problem = {PortProblem::Kind::TraceFile,
                       "cannot open trace file '" + plan.traceFile + "': " + std::strerror(errno)};
            return {};
        }
        if (note) *note = [trace](const std::string& text) { writeTraceNote(trace->out, trace->origin, text); };
    }

    DeviceMaker make = [simulated = plan.simulatedRadio, faults, decorate = plan.decorate,
                        trace](const std::string& path) -> std::unique_ptr<platform::SerialDevice> {
        std::unique_ptr<platform::SerialDevice> device;
        if (path == kSimulatedPath) {
            if (simulated) {
                device = simulated(path);
            } else {
                sim::RadioOptions options;
                options.faults = *faults;
                device = std::make_unique<OwnRadioDevice>(std::move(options));
            }
        } else {
            device = platform::makeSystemSerialDevice();
        }
        if (!device) return nullptr;
        if (decorate) device = decorate(std::move(device));
        if (trace) device = std::make_unique<TracedDevice>(std::move(device), trace);
        return device;
    };
    if (plan.simulate)
        return [make](std::int32_t) { return PortTarget{make(kSimulatedPath), kSimulatedPath}; };
    if (!plan.devicePath.empty())
        return [make, path = plan.devicePath](std::int32_t) { return PortTarget{make(path), path}; };
    return mappedPortOpener(plan.ports, make);
}

}  // namespace shell
