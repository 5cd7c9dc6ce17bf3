// The [Ports] values: any bytes as the settings file. Every COM number must
// lead to the simulated radio, an absolute path or nothing (a relative path
// could change with the current directory), and exactly as a lookup of its
// own entry says; the port listing, which reads the file once, must agree
// with those lookups.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "fuzz/fuzzer_common.h"
#include "link/portOpener.h"
#include "platform/paths.h"
#include "platform/serial_ports.h"
#include "platform/settings_file.h"

namespace {

class ScratchFile {
public:
    ScratchFile() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kt-ports-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data())) dir_ = pattern;
    }
    ~ScratchFile() {
        if (dir_.empty()) return;
        ::unlink(path().c_str());
        ::rmdir(dir_.c_str());
    }
    bool ok() const { return !dir_.empty(); }
    std::string path() const { return dir_ + "/kt6143r.INI"; }

private:
    std::string dir_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ScratchFile file;
    KT_FUZZ_CHECK(file.ok());
    {
        std::ofstream out(file.path(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    for (std::int32_t n = 1; n <= 256; ++n) {
        const std::string path = portPath(n, file.path());
        const std::optional<std::string> own = platform::readSetting(file.path(), "Ports", "COM" + std::to_string(n));
        if (!own || own->empty()) {
            KT_FUZZ_CHECK(path == platform::defaultPortPath(n));
            KT_FUZZ_CHECK(!mappedPortEntry(n, file.path()));
        } else {
            KT_FUZZ_CHECK(mappedPortEntry(n, file.path()) == own);
            KT_FUZZ_CHECK(path == (*own == "sim" || platform::isAbsolutePath(*own) ? *own : std::string()));
        }
    }
    for (const PortListing& l : numberPorts({}, file.path())) {
        KT_FUZZ_CHECK(!l.present);
        for (std::int32_t n : l.portNumbers) KT_FUZZ_CHECK(portPath(n, file.path()) == l.device.path);
    }
    return 0;
}
