#include "ui/options.h"

#include <algorithm>

#include "ui/geometry.h"
#include "platform/console.h"
#include "platform/printable.h"
#include "platform/serialPorts.h"
#include "platform/usbIdentity.h"
#include "seq/states.h"
#include "shell/portList.h"
#include "shell/stationRecord.h"

namespace ui {

std::optional<When> parseWhen(const std::string& text) {
    When w;
    std::string number = text;
    if (!number.empty() && number[0] == 'p') {
        w.progress = true;
        number.erase(0, 1);
    }
    const auto v = decimalNumber(number);
    // decimalNumber lets leading blanks through, so they are refused here; after the "p" is
    // removed this also rejects "p 5".
    if (!v || number.empty() || number[0] == ' ' || *v < 0) return std::nullopt;
    // The two limits differ: progress may equal kProgressFull, while a state must stay below
    // kStateCount.
    if (w.progress ? *v > seq::kProgressFull : *v >= seq::kStateCount) return std::nullopt;
    w.value = *v;
    return w;
}

ParseResult parseOptions(const std::vector<std::string>& args) {
    ParseResult r;
    Options& o = r.options;
    if (!args.empty()) o.rest.push_back(args[0]);
    // A usage error quotes the words it could not take, as they are printable.
    auto fail = [&](const std::string& msg) {
        r.error = platform::printable(msg);
        return r;
    };
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--simulate") {
            o.simulate = true;
        } else if (a.starts_with("--simulate=")) {
            // Fault rows are checked where the radio is made.
            o.simulate = true;
            o.faults = a.substr(std::string("--simulate=").size());
        } else if (a == "--trace") {
            if (!value(o.traceFile) || o.traceFile.empty()) return fail("--trace needs a file name");
        } else if (a == "--help" || a == "-h" || platform::isSystemHelpSwitch(a)) {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--port") {
            if (!value(v)) return fail("--port needs a number");
            if (platform::namesAutoPort(v) || shell::namesAllPorts(v)) {
                (platform::namesAutoPort(v) ? o.autoPort : o.allPorts) = true;
                o.port.reset();
                o.ports.clear();
                continue;
            }
            o.autoPort = o.allPorts = false;  // the last --port wins
            if (const auto n = decimalNumber(v)) {
                if (*n < 1 || *n > 256) return fail("--port: '" + v + "' is not a port number (1..256)");
                o.port = *n;
                continue;
            }
            std::string why;
            const auto list = shell::parsePortList(v, why);
            if (!list) return fail("--port: " + why);
            if (list->size() > shell::kGangMaxPorts)
                return fail("--port: at most " + std::to_string(shell::kGangMaxPorts) + " ports at once (" +
                            std::to_string(list->size()) + " given)");
            std::vector<std::int32_t> sorted = *list;
            std::sort(sorted.begin(), sorted.end());
            if (const auto dup = std::adjacent_find(sorted.begin(), sorted.end()); dup != sorted.end())
                return fail("--port: port " + std::to_string(*dup) + " is named twice");
            if (list->size() == 1)
                o.port = list->front();
            else
                o.ports = *list;
        } else if (a == "--station-record") {
            if (!value(v) || (v != "on" && v != "off")) return fail("--station-record needs on or off");
            o.stationRecord = v == "on";
        } else if (a == "--connect-attempts") {
            const auto n = value(v) ? decimalNumber(v) : std::nullopt;
            if (!n || v.empty() || v[0] == ' ' || *n < 0)
                return fail("--connect-attempts needs a number (0: no limit)");
            o.connectAttempts = *n;
        } else if (a == "--wait-for-port") {
            o.waitForPort = true;
        } else if (a == "--auto-start") {
            o.autoStart = true;
        } else if (a == "--shot" || a == "--shot-dialog") {
            if (!value(v)) return fail(a + " needs WHEN:FILE");
            const auto colon = v.find(':');
            const auto when = colon == std::string::npos ? std::nullopt : parseWhen(v.substr(0, colon));
            if (!when || colon + 1 >= v.size()) return fail(a + ": '" + v + "' is not WHEN:FILE");
            o.shots.push_back({*when, v.substr(colon + 1), a == "--shot-dialog"});
        } else if (a == "--quit-when") {
            if (!value(v)) return fail("--quit-when needs WHEN");
            const auto when = parseWhen(v);
            if (!when) return fail("--quit-when: '" + v + "' is not a state or pN");
            o.quitWhen = *when;
        } else {
            o.rest.push_back(a);
        }
    }
    return r;
}

std::string usageText(const std::string& program) {
    return "Usage: " + program +
           " [--port N|LIST] [--simulate[=FAULTS]] [--trace FILE] [--station-record off]\n"
           "       [--connect-attempts N] [--wait-for-port]\n"
           "Writes the built-in firmware into a KT-6143R radio through a serial port.\n"
           "\n"
           "  --port N|LIST        start on COM N; a LIST (1-4, 1,3,5-8; up to 32) writes\n"
           "                       a radio on each of those ports at once; auto: the one\n"
           "                       USB-serial adapter present; all: every one at once\n"
           "  --simulate[=FAULTS]  every COM port is the built-in simulated radio,\n"
           "                       misbehaving as the fault rows FAULTS say\n"
           "  --trace FILE         record every byte and line change on the port in FILE\n"
           "  --station-record off keep no record of the units and their failures\n"
           "  --connect-attempts N run the boot sequence up to N times while the radio does\n"
           "                       not answer at all (0: until Cancel); with it or\n"
           "                       --wait-for-port, the next unit starts by itself once\n"
           "                       one is written\n"
           "  --wait-for-port      before a unit that starts by itself, wait for the\n"
           "                       port's device to be plugged in (in the gang form,\n"
           "                       each row for its own as its unit starts)\n"
           "  --help               show this text\n"
           "  --version            show the version\n"
           "\n"
           "COM N is " + platform::defaultPortPattern() + " unless the settings file maps it in its\n"
           "[Ports] section (COM3=" + platform::portPathExample() + ", or COM3=usb:VVVV:PPPP[:SERIAL]\n"
           "for the cable wherever it is plugged in).\n"
           "Every unit is recorded in " + shell::stationRecordText() + ".\n";
}

}  // namespace ui
