// The [Ports] values: any bytes as the settings file. Every COM number must
// lead to the simulated radio, an absolute path or nothing (a relative path
// could change with the current directory), and exactly as a lookup of its
// own entry says; the port listing, which reads the file once, must agree
// with those lookups.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

#include "fuzz/fuzzerCommon.h"
#include "link/portOpener.h"
#include "platform/paths.h"
#include "platform/serialPorts.h"
#include "platform/settingsFile.h"
#include "platform/wholeFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The settings file in memory: no disk between the inputs.
    static platform::MemoryFiles files;
    platform::useMemoryFiles(&files);
    static const std::string ini = "/kt6143r.INI";
    files[ini] = std::string(reinterpret_cast<const char*>(data), data ? size : 0);
    const PortMap map = readPortMap(ini);
    for (std::int32_t n = 1; n <= 256; ++n) {
        const std::string path = portPath(n, map);
        const std::optional<std::string> own = platform::readSetting(ini, "Ports", "COM" + std::to_string(n));
        if (!own || own->empty()) {
            KT_FUZZ_CHECK(path == platform::defaultPortPath(n));
            KT_FUZZ_CHECK(!mappedPortEntry(n, map));
        } else {
            KT_FUZZ_CHECK(mappedPortEntry(n, map) == own);
            KT_FUZZ_CHECK(path == (*own == "sim" || platform::isAbsolutePath(*own) ? *own : std::string()));
        }
    }
    for (const PortListing& l : numberPorts({}, map)) {
        KT_FUZZ_CHECK(!l.present);
        for (std::int32_t n : l.portNumbers) KT_FUZZ_CHECK(portPath(n, map) == l.device.path);
    }
    return 0;
}
