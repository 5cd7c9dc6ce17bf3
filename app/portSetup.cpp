#include "app/portSetup.h"

#include "sim/radio.h"

namespace app {

PortSetup makePortSetup(const Options& options, const std::string& settingsPath) {
    PortSetup s;
    if (options.simulate) {
        // Real time: the radio takes the wire time of every byte, as a cable would.
        s.radio = std::make_shared<sim::Radio>();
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
    return s;
}

}  // namespace app
