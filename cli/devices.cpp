#include "cli/devices.h"

namespace cli {

std::string checkFaults(const std::string&) { return "the simulated radio is not built in yet"; }
std::unique_ptr<platform::SerialDevice> makeSimulatedRadio(const std::string&) { return nullptr; }
std::unique_ptr<TraceSink> openTraceSink(const std::string&, std::string& why) {
    why = "tracing is not built in yet";
    return nullptr;
}
std::unique_ptr<platform::SerialDevice> traced(std::unique_ptr<platform::SerialDevice> device, TraceSink&) {
    return device;
}
int listPorts(const std::string&, std::ostream&, std::ostream& err) {
    err << "kt6143r-flash: listing ports is not built in yet\n";
    return 1;
}

}  // namespace cli
