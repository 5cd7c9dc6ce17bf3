// kt6143r-radio: the simulated radio on a pseudo-terminal.
//
//   kt6143r-radio --link PATH [--faults TEXT] [--baud-emulation]
//                 [--report FILE] [--units N]
//
// Publishes a pseudo-terminal at PATH (a symbolic link) and plays the
// radio's boot loader on it until SIGINT, SIGTERM or SIGHUP, or until N
// units have ended. Then it writes the report: JSON when FILE ends in
// ".json", plain text otherwise, to standard output without --report. Exit
// status 0; 1 when the host made a violation or the radio could not start;
// 2 for bad usage.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/console.h"
#include "sim/ptyRadio.h"
#include "sim/radio.h"

namespace {

std::atomic<bool> g_stop{false};

void onStop(int) { g_stop = true; }

int usage(const char* why) {
    if (why) std::fprintf(stderr, "kt6143r-radio: %s\n", why);
    std::fprintf(stderr,
                 "usage: kt6143r-radio --link PATH [--faults TEXT] [--baud-emulation] [--report FILE] [--units N]\n"
                 "  --link PATH       where to publish the radio's terminal (a symbolic link)\n"
                 "  --faults TEXT     fault rows, e.g. \"silent@block:10,program-delay=20\"\n"
                 "  --baud-emulation  take bytes in and answer at the wire time of the host's baud rate\n"
                 "  --report FILE     write the report there (JSON for *.json, else text)\n"
                 "  --units N         stop after N units (radios) have ended\n"
                 "  -h, --help        show this help and exit\n"
                 "  -V, --version     show the version and exit\n");
    return 2;
}

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string link, faultText, reportPath;
    bool baudEmulation = false;
    long units = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--link") {
            if (!value(link)) return usage("--link needs a path");
        } else if (a == "--faults") {
            if (!value(faultText)) return usage("--faults needs a text");
        } else if (a == "--report") {
            if (!value(reportPath)) return usage("--report needs a file");
        } else if (a == "--units") {
            char* end = nullptr;
            if (!value(v)) return usage("--units needs a number");
            units = std::strtol(v.c_str(), &end, 10);
            if (!end || *end || units < 1) return usage("--units needs a number from 1");
        } else if (a == "--baud-emulation") {
            baudEmulation = true;
        } else if (a == "--help" || a == "-h") {
            usage(nullptr);
            return 0;
        } else if (a == "--version" || a == "-V") {
            std::printf("kt6143r-radio %s\n", KT_VERSION);
            return 0;
        } else {
            return usage(("unknown argument " + a).c_str());
        }
    }
    if (link.empty()) return usage("--link is required");

    sim::RadioOptions options;
    std::string error;
    if (!sim::parseFaults(faultText, options.faults, error)) {
        std::fprintf(stderr, "kt6143r-radio: --faults: %s\n", error.c_str());
        return 2;
    }
    options.checkLines = false;  // a pseudo-terminal has no modem lines
    options.baudEmulation = baudEmulation;

    platform::installStopHandler(onStop);

    sim::Radio radio(options);
    sim::PtyRadio pty(radio);
    if (!pty.start(link, error)) {
        std::fprintf(stderr, "kt6143r-radio: %s\n", error.c_str());
        return 1;
    }
    std::printf("kt6143r-radio: radio on %s (%s)%s%s\n", link.c_str(), pty.slavePath().c_str(),
                faultText.empty() ? "" : ", faults ", faultText.c_str());
    std::fflush(stdout);

    while (!g_stop && (units == 0 || radio.endedUnits() < static_cast<std::uint32_t>(units))) pty.poll(50);
    pty.stop();

    const std::string report = endsWith(reportPath, ".json") ? sim::reportJson(radio) : sim::reportText(radio);
    if (reportPath.empty()) {
        std::fputs(report.c_str(), stdout);
    } else {
        std::ofstream out(reportPath, std::ios::binary | std::ios::trunc);
        out << report;
        if (!out) {
            std::fprintf(stderr, "kt6143r-radio: cannot write %s\n", reportPath.c_str());
            return 1;
        }
    }
    return radio.violations().empty() ? 0 : 1;
}
