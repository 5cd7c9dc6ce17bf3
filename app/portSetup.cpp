/*
 * Chooses how a port number becomes a device, then wraps that choice when a trace file is named.
 * The simulated or mapped opener is set first, so tracing covers either.
 */
#include "app/portSetup.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "link/traceDevice.h"
#include "platform/tick.h"
#include "sim/radio.h"

namespace app {

PortSetup makePortSetup(const ui::Options& options, const std::string& settingsPath) {
    PortSetup s;
    if (options.simulate) {
        // Real time: the radio takes the wire time of every byte, as a cable would.
        s.radio = std::make_shared<sim::Radio>();
        // Held weakly, so the opener does not keep the radio alive; once the radio is gone,
        // connect() is skipped.
        std::weak_ptr<sim::Radio> radio = s.radio;
        s.opener = [radio](std::int32_t) {
            PortTarget t;
            if (auto r = radio.lock()) t.device = r->connect();
            t.path = "sim";
            return t;
        };
    } else {
        s.opener = mappedPortOpener(settingsPath);
    }
    if (!options.traceFile.empty()) {
        auto file = std::make_shared<std::ofstream>(options.traceFile, std::ios::out | std::ios::trunc);
        if (!*file) {
            s.error = "cannot open trace file '" + options.traceFile + "': " + std::strerror(errno);
            // No opener is left behind, so test error before using it.
            s.opener = {};
            return s;
        }
        s.trace = file;
        // One origin serves devices and notes, giving their stamps a common zero.
        const std::uint32_t origin = platform::tickCount();
        s.opener = tracedOpener(std::move(s.opener), *file, origin);
        s.traceNote = [file, origin](const std::vector<std::string>& lines) { writeTraceNote(*file, origin, lines); };
    }
    return s;
}

}  // namespace app
