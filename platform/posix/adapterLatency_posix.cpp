// ftdi_sio publishes the timer as latency_timer beside the tty's usb-serial
// entry; the low-latency request (ASYNC_LOW_LATENCY, which the serial
// device asks for at open) sets it to 1 ms on the kernels that honour it.
#include <climits>
#include <cstdlib>
#include <fstream>

#include "platform/adapterLatency.h"
#include "platform/paths.h"

namespace platform {

namespace {

// The tty's name: "ttyUSB0" for /dev/ttyUSB0 or a by-id link to it.
std::string ttyName(const std::string& root, const std::string& devicePath) {
    std::string path = devicePath;
    if (root.empty()) {
        char real[PATH_MAX];
        if (::realpath(devicePath.c_str(), real) != nullptr) path = real;
    }
    return path.substr(fileNameStart(path));
}

}  // namespace

AdapterLatency adapterLatencyUnder(const std::string& root, const std::string& devicePath) {
    AdapterLatency out;
    const std::string name = ttyName(root, devicePath);
    if (name.empty()) return out;
    const std::string file = "/sys/bus/usb-serial/devices/" + name + "/latency_timer";
    std::ifstream in(root + file);
    int ms = -1;
    if (in >> ms && ms >= 0) {
        out.timerMs = ms;
        out.where = file;
    }
    return out;
}

AdapterLatency adapterLatency(const std::string& devicePath) { return adapterLatencyUnder("", devicePath); }

std::string adapterLatencyFix(const AdapterLatency& found, const std::string& devicePath) {
    if (found.timerMs)
        return "The adapter's latency timer is " + std::to_string(*found.timerMs) + " ms (" + found.where +
               "): set it to 1 (echo 1 | sudo tee " + found.where + "), or ask for low latency (setserial " +
               devicePath + " low_latency).";
    return "If the adapter has a latency timer (FTDI and similar), set it to 1 ms: latency_timer under "
           "/sys/bus/usb-serial/devices/, or setserial " +
           devicePath + " low_latency.";
}

}  // namespace platform
