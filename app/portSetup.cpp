#include "app/portSetup.h"

namespace app {

PortOpener makePortOpener(const Options& options, const std::string& settingsPath, std::string& error) {
    error.clear();
    (void)options;
    return mappedPortOpener(settingsPath);
}

}  // namespace app
