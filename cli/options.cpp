#include "cli/options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>

#include "cli/exitStatus.h"
#include "cli/gangTargets.h"

namespace cli {

namespace {

enum LongOnly : int {
    kOptPort = 256,
    kOptDevice,
    kOptSimulate,
    kOptCount,
    kOptNoWait,
    kOptListPorts,
    kOptTrace,
    kOptReport,
    kOptKeepGoing,
};

constexpr char kShortOptions[] = ":qvhV";  // leading ':' reports a missing argument as ':'

const option kLongOptions[] = {
    {"port", required_argument, nullptr, kOptPort},
    {"device", required_argument, nullptr, kOptDevice},
    {"simulate", optional_argument, nullptr, kOptSimulate},
    {"count", required_argument, nullptr, kOptCount},
    {"no-wait", no_argument, nullptr, kOptNoWait},
    {"list-ports", no_argument, nullptr, kOptListPorts},
    {"trace", required_argument, nullptr, kOptTrace},
    {"report", required_argument, nullptr, kOptReport},
    {"keep-going", no_argument, nullptr, kOptKeepGoing},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

const char* longName(int val) {
    for (const option* o = kLongOptions; o->name; ++o)
        if (o->val == val) return o->name;
    return "?";
}

// Whole decimal numbers only: no sign, no blanks, no trailing text.
std::optional<std::int32_t> wholeNumber(const std::string& s, std::int32_t min, std::int32_t max) {
    if (s.empty() || s.size() > 9) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    const long v = std::strtol(s.c_str(), nullptr, 10);
    if (v < min || v > max) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

ParseResult usage(std::string message) {
    ParseResult r;
    r.action = Action::UsageError;
    r.error = std::move(message);
    return r;
}

}  // namespace

ParseResult parseArguments(const std::vector<std::string>& args) {
    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    storage.emplace_back(kProgramName);
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());

    ParseResult result;
    Options& o = result.options;
    bool quiet = false, verbose = false, listPorts = false, help = false, version = false;

    optind = 0;  // full re-initialisation, so the parser can run more than once
    opterr = 0;  // messages are ours
    for (;;) {
        int longIndex = -1;
        const int c = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, &longIndex);
        if (c == -1) break;
        const std::string arg = optarg ? optarg : "";
        switch (c) {
        case kOptPort: {
            std::string why;
            const auto list = parsePortList(arg, why);
            if (!list) return usage(why);
            o.ports.insert(o.ports.end(), list->begin(), list->end());
            break;
        }
        case kOptDevice:
            if (arg.empty()) return usage("option '--device' needs a path");
            o.devices.push_back(arg);
            break;
        case kOptSimulate:
            o.simulate = true;
            o.faults = arg;
            break;
        case kOptCount: {
            const auto n = wholeNumber(arg, 1, kCountMax);
            if (!n) return usage("invalid count '" + arg + "' (1 to 999999)");
            o.count = *n;
            break;
        }
        case kOptNoWait: o.noWait = true; break;
        case kOptKeepGoing: o.keepGoing = true; break;
        case kOptListPorts: listPorts = true; break;
        case kOptTrace:
            if (arg.empty()) return usage("option '--trace' needs a file name");
            o.traceFile = arg;
            break;
        case kOptReport:
            if (arg.empty()) return usage("option '--report' needs a file name");
            o.reportFile = arg;
            break;
        case 'q': quiet = true; break;
        case 'v': verbose = true; break;
        case 'h': help = true; break;
        case 'V': version = true; break;
        case ':':
            if (optopt >= kOptPort) return usage(std::string("option '--") + longName(optopt) + "' requires an argument");
            return usage(std::string("option requires an argument -- '") + static_cast<char>(optopt) + "'");
        default: {
            // getopt leaves the offending word just before optind.
            const std::string word = optind > 0 && optind <= argc ? storage[static_cast<std::size_t>(optind - 1)] : "";
            if (optopt != 0 && optopt < kOptPort && word.rfind("--", 0) != 0)
                return usage(std::string("invalid option -- '") + static_cast<char>(optopt) + "'");
            if (word.find('=') != std::string::npos && word.rfind("--", 0) == 0) {
                const std::string name = word.substr(0, word.find('='));
                return usage("option '" + name + "' doesn't allow an argument");
            }
            return usage("unrecognized option '" + word + "'");
        }
        }
    }
    if (optind < argc) return usage("unexpected argument '" + storage[static_cast<std::size_t>(optind)] + "'");

    if (help) {
        result.action = Action::Help;
        return result;
    }
    if (version) {
        result.action = Action::Version;
        return result;
    }
    if (quiet && verbose) return usage("options '-q' and '-v' exclude each other");
    if (o.simulate && !o.devices.empty()) return usage("options '--simulate' and '--device' exclude each other");
    {
        std::string why;
        if (resolveTargets(o, kPortMin, why).empty()) return usage(why);
        if (o.ports.size() == 1) o.port = o.ports[0];
        // One simulated device is the same run as --simulate with its rows.
        if (o.devices.size() == 1 && isSimulatedDevice(o.devices[0], &o.faults))
            o.simulate = true;
        else if (o.devices.size() == 1)
            o.device = o.devices[0];
    }
    o.verbosity = quiet ? Verbosity::Quiet : verbose ? Verbosity::Verbose : Verbosity::Normal;
    if (listPorts) result.action = Action::ListPorts;
    return result;
}

std::string usageText() {
    std::string t;
    t += "Usage: kt6143r-flash [OPTION]...\n";
    t += "Write the built-in firmware image into KT-6143R radios through a serial port.\n";
    t += "The log shows the same lines as the window.\n\n";
    t += "  --port N            COM port number 1..256 (default: the window's setting, else 1);\n";
    t += "                      a list such as 1,3,5-8, or --port again, writes a gang of\n";
    t += "                      up to 32 ports at once\n";
    t += "  --device PATH       open PATH for this run instead of the port's mapped device;\n";
    t += "                      once per port in a gang; 'sim' or 'sim:FAULTS' is the\n";
    t += "                      in-process simulated radio\n";
    t += "  --simulate[=FAULTS] write into the in-process simulated radio, optionally with\n";
    t += "                      fault rows in the simulator's grammar\n";
    t += "  --count N           write N radios in turn (default 1); Enter starts each next one\n";
    t += "  --no-wait           with --count, go straight on to the next radio\n";
    t += "  --keep-going        a failed unit does not end the run: go on with the next one\n";
    t += "  --list-ports        list the serial devices present and the COM numbers they map to\n";
    t += "  --trace FILE        record every exchange with the device into FILE\n";
    t += "  --report FILE       append one JSON line per unit to FILE\n";
    t += "  -q, --quiet         print errors only\n";
    t += "  -v, --verbose       also print the system's reason and a hint when a port fails to open\n";
    t += "  -h, --help          show this help and exit\n";
    t += "  -V, --version       show the version and exit\n\n";
    t += "COM N is /dev/ttyUSB<N-1> unless the window's settings file maps it in its\n";
    t += "[Ports] section (COM<N>=PATH). Ctrl-C cancels a running write: the control lines\n";
    t += "are switched off and the port is closed before the program ends.\n\n";
    t += "A gang writes several radios at once, one log line prefix and one status line\n";
    t += "per port, and a summary table at the end. A fixture of four ports:\n";
    t += "  kt6143r-flash --port 1-4 --count 50 --report line4.jsonl\n";
    t += "Each round writes one radio on every port; Enter starts the next round.\n";
    t += "Try it without radios: kt6143r-flash --port 1-4 --device sim --no-wait\n\n";
    t += "Exit status:\n";
    t += exitTableText();
    return t;
}

std::string versionText() {
#ifdef KT_VERSION
    return std::string(kProgramName) + " " KT_VERSION "\n";
#else
    return std::string(kProgramName) + "\n";
#endif
}

}  // namespace cli
