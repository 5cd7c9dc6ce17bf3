#include "cli/devices.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "link/portOpener.h"
#include "link/traceDevice.h"
#include "platform/forwarding_device.h"
#include "platform/tick.h"
#include "sim/faults.h"
#include "sim/radio.h"

namespace cli {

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

class FileTraceSink final : public TraceSink {
public:
    explicit FileTraceSink(const std::string& path) : file_(path, std::ios::out | std::ios::trunc) {}
    bool ok() const { return static_cast<bool>(file_); }
    std::ostream& stream() override { return file_; }
    std::uint32_t originTick() const override { return origin_; }

private:
    std::ofstream file_;
    std::uint32_t origin_ = platform::tickCount();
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
    if (!sim::parseFaults(faults, options.faults, error)) return nullptr;  // checked before the run
    return std::make_unique<OwnRadioDevice>(std::move(options));
}

std::unique_ptr<TraceSink> openTraceSink(const std::string& path, std::string& why) {
    auto sink = std::make_unique<FileTraceSink>(path);
    if (!sink->ok()) {
        why = std::strerror(errno);
        return nullptr;
    }
    return sink;
}

std::unique_ptr<platform::SerialDevice> traced(std::unique_ptr<platform::SerialDevice> device, TraceSink& sink) {
    return std::make_unique<TraceDevice>(std::move(device), sink.stream(), sink.originTick());
}

std::string formatPortList(const std::vector<PortListing>& ports) {
    if (ports.empty()) return "No serial devices found.\n";
    std::string out;
    for (const PortListing& p : ports) {
        std::string com;
        for (std::int32_t n : p.portNumbers) com += (com.empty() ? "COM" : ", COM") + std::to_string(n);
        if (com.empty()) com = "-";
        out += com + "\t" + p.device.path;
        if (p.device.path == kSimulatedPath)
            out += " (the simulated radio)";
        else if (!p.present)
            out += " (not present)";
        out += "\n";
        for (const std::string& id : p.device.byIdNames) out += "\t  " + id + "\n";
    }
    return out;
}

int printPortList(const std::string& settingsPath, std::ostream& out, std::ostream& err) {
    (void)err;  // the listing itself cannot fail: an unreadable /dev is an empty one
    out << formatPortList(listPorts(settingsPath));
    out.flush();
    return 0;
}

}  // namespace cli
