#include "shell/ports.h"

#include <sstream>
#include <streambuf>

#include "link/traceDevice.h"
#include "platform/appendFile.h"
#include "platform/forwardingDevice.h"
#include "platform/printable.h"
#include "platform/tick.h"
#include "sim/faults.h"
#include "sim/radio.h"
#include "shell/unitRecorder.h"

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

// The trace's bytes go to the file a line at a time (the trace device
// flushes after each), through a file whose every write is checked.
class TraceBuffer final : public std::streambuf {
public:
    TraceBuffer(platform::AppendFile& file, std::uint64_t maxBytes, std::function<void(const std::string&)> onFailed)
        : file_(file), max_(maxBytes), onFailed_(std::move(onFailed)) {}
    ~TraceBuffer() override { sync(); }

    std::function<std::string()> limitLine;  // the last line at the limit, stamped

protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) pending_.push_back(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        pending_.append(s, static_cast<std::size_t>(n));
        return n;
    }
    int sync() override {
        if (pending_.empty() || ended_) {
            pending_.clear();
            return 0;
        }
        std::string bytes = std::move(pending_);
        pending_.clear();
        if (max_ != 0 && file_.appended() + bytes.size() > max_) {
            ended_ = true;
            bytes = limitLine ? limitLine() : std::string();
        }
        if (!file_.append(bytes)) {
            ended_ = true;
            if (onFailed_) onFailed_(file_.failure());
        }
        return 0;
    }

private:
    platform::AppendFile& file_;
    std::uint64_t max_;
    std::function<void(const std::string&)> onFailed_;
    std::string pending_;
    bool ended_ = false;
};

// One trace per opener, shared by the devices of every unit and stamped
// from the moment it was opened.
struct TraceFile {
    explicit TraceFile(const PortPlan& plan) : buffer(file, plan.traceMaxBytes, plan.onTraceFailed), out(&buffer) {
        buffer.limitLine = [this, max = plan.traceMaxBytes] {
            std::ostringstream line;
            writeTraceNote(line, origin, "NOTE the trace stops here: it has reached its limit of " +
                                             std::to_string(max) + " bytes");
            return line.str();
        };
    }
    platform::AppendFile file;
    TraceBuffer buffer;
    std::ostream out;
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
        trace = std::make_shared<TraceFile>(plan);
        if (!trace->file.open(plan.traceFile, "trace file")) {
            problem = {PortProblem::Kind::TraceFile, trace->file.failure()};
            return {};
        }
        // Appended, as the report is: an earlier run's trace stays above.
        if (trace->file.sizeAtOpen() > 0)
            writeTraceNote(trace->out, trace->origin, "NOTE a new trace begins; the lines above are an earlier run's");
        if (note) *note = [trace](const std::string& text) { writeTraceNote(trace->out, trace->origin, text); };
    }

    DeviceMaker make = [simulated = plan.simulatedRadio, faults, decorate = plan.decorate, trace,
                        recorder = plan.recorder](const std::string& path) -> std::unique_ptr<platform::SerialDevice> {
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
        if (recorder) device = recordedDevice(std::move(device), recorder);
        return device;
    };
    if (plan.simulate)
        return [make](std::int32_t) { return PortTarget{make(kSimulatedPath), kSimulatedPath}; };
    PresentDevices present;
    if (plan.survey) present = plan.survey->present;
    PortOpener opener;
    if (!plan.devicePath.empty()) {
        opener = [make, present, path = plan.devicePath](std::int32_t) {
            PortTarget target = resolvePortPath(path, present);
            if (target.why.ok()) target.device = make(target.path);
            return target;
        };
    } else {
        opener = mappedPortOpener(plan.ports, make, present);
    }
    if (!trace) return opener;
    // The trace's OPEN line names the device; the line before it says which
    // identity led there.
    return [opener, trace](std::int32_t portNumber) {
        PortTarget target = opener(portNumber);
        if (!target.identity.empty())
            writeTraceNote(trace->out, trace->origin,
                           platform::printable("NOTE COM" + std::to_string(portNumber) + " = " + target.identity +
                                               (target.why.ok() ? " leads to " + target.path : ": " + target.why.detail)));
        return target;
    };
}

}  // namespace shell
