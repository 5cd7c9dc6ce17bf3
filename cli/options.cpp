#include "cli/options.h"

#include <cerrno>
#include <cstdlib>

#include "cli/exitStatus.h"
#include "cli/gangTargets.h"
#include "platform/console.h"
#include "platform/printable.h"
#include "platform/serialPorts.h"
#include "platform/usbIdentity.h"
#include "platform/wholeFile.h"
#include "shell/environment.h"
#include "shell/stationRecord.h"

namespace cli {

namespace {

// The options, GNU style: "--name", "--name=VALUE" or "--name VALUE" (a
// required value may also be the next word, whatever it looks like), a
// unique prefix of a long name, and bundled one-letter flags ("-qv"); a
// letter that takes a value takes the rest of its word or the next word
// ("-p3", "-p 3", "-qp 3"). Words
// that are not options are collected and refused after every option has
// been read, so an unknown option is reported first, and "--" ends the
// options.
enum class Opt {
    Port, Device, Simulate, Count, NoWait, KeepGoing, Timeout, ConnectAttempts, WaitForPort, ListPorts, Json, Config,
    Trace, TraceMax, Report, StationRecord, Quiet, Verbose, Help, Version
};
// Optional takes a value only behind "=": in "--simulate x" the x is left over as a separate word,
// because the next word could just as well be meant for something else.
enum class Arg { None, Required, Optional };

struct OptionSpec {
    const char* name;
    char letter;  // 0: long name only
    Arg arg;
    Opt id;
};

constexpr OptionSpec kOptionTable[] = {
    {"port", 'p', Arg::Required, Opt::Port},
    {"device", 0, Arg::Required, Opt::Device},
    {"simulate", 0, Arg::Optional, Opt::Simulate},
    {"count", 0, Arg::Required, Opt::Count},
    {"no-wait", 0, Arg::None, Opt::NoWait},
    {"keep-going", 0, Arg::None, Opt::KeepGoing},
    {"timeout", 0, Arg::Required, Opt::Timeout},
    {"connect-attempts", 0, Arg::Required, Opt::ConnectAttempts},
    {"wait-for-port", 0, Arg::None, Opt::WaitForPort},
    {"list-ports", 'l', Arg::None, Opt::ListPorts},
    {"json", 0, Arg::None, Opt::Json},
    {"config", 0, Arg::Required, Opt::Config},
    {"trace", 0, Arg::Required, Opt::Trace},
    {"trace-max", 0, Arg::Required, Opt::TraceMax},
    {"report", 0, Arg::Required, Opt::Report},
    {"station-record", 0, Arg::Required, Opt::StationRecord},
    {"quiet", 'q', Arg::None, Opt::Quiet},
    {"verbose", 'v', Arg::None, Opt::Verbose},
    {"help", 'h', Arg::None, Opt::Help},
    {"version", 'V', Arg::None, Opt::Version},
};

// The option `name` names exactly, else the one it is a unique prefix of.
// Null with `error` set when there is none or more than one.
const OptionSpec* findLong(const std::string& name, std::string& error) {
    const OptionSpec* prefixMatch = nullptr;
    std::string candidates;
    int prefixMatches = 0;
    for (const OptionSpec& o : kOptionTable) {
        const std::string full = o.name;
        // An exact name wins at once, whatever prefixes were counted: "--trace" is also the
        // beginning of "--trace-max" and would otherwise be ambiguous.
        if (full == name) return &o;
        // A name longer than the row's never matches here, as the comparison includes the lengths.
        // An empty name, as in "--=x", matches every row and so ends as ambiguous.
        if (full.compare(0, name.size(), name) == 0) {
            prefixMatch = &o;
            ++prefixMatches;
            candidates += " '--" + full + "'";
        }
    }
    if (prefixMatches == 1) return prefixMatch;
    error = prefixMatches == 0 ? "unrecognized option '--" + name + "'"
                               : "option '--" + name + "' is ambiguous; possibilities:" + candidates;
    return nullptr;
}

// Letters match exactly, case included: 'v' is verbose and 'V' is version. The test for 0 keeps a
// null character in a word from matching the rows that have no letter.
const OptionSpec* findShort(char letter) {
    for (const OptionSpec& o : kOptionTable)
        if (o.letter != 0 && o.letter == letter) return &o;
    return nullptr;
}

// One option as it was met. An empty value stands both for none given and for an empty one, so
// "--simulate=" acts like "--simulate", and the options that need a file or path test for empty
// themselves.
struct Occurrence {
    Opt id;
    std::string value;
};

// Splits the words into options (with their values) and other words. At
// the first wrong option it stops with `error` set and false; what it found
// before stays, so errors come out in the order of the words.
bool scanArguments(const std::vector<std::string>& args, std::vector<Occurrence>& found,
                   std::vector<std::string>& others, std::string& error) {
    bool optionsEnded = false;
    // The index also moves inside the loop, when an option takes the next word as its value; that
    // word is then not looked at as an option.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        // A lone "-" and an empty word are too short to be options, so they count as other words,
        // as does everything after "--".
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            others.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        if (word[1] == '-') {
            const std::size_t eq = word.find('=');
            // Only the first "=" divides, so a value may contain more of them. For "--count=5" it
            // is found at 7, and 7 - 2 = 5 characters from position 2 give "count".
            const std::string name = word.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            const OptionSpec* o = findLong(name, error);
            if (!o) return false;
            // Errors from here on show the full name even if a prefix was typed, so the user sees
            // which option was understood.
            const std::string full = std::string("--") + o->name;
            if (eq != std::string::npos) {
                if (o->arg == Arg::None) {
                    error = "option '" + full + "' doesn't allow an argument";
                    return false;
                }
                found.push_back({o->id, word.substr(eq + 1)});
            } else if (o->arg == Arg::Required) {
                if (i + 1 >= args.size()) {
                    error = "option '" + full + "' requires an argument";
                    return false;
                }
                // Taken without a look at its content: in "--config -- x" the "--" becomes the
                // file name and does not end the options.
                found.push_back({o->id, args[++i]});
            } else {
                found.push_back({o->id, {}});
            }
            continue;
        }
        // Each letter is an option of its own until one takes a value. In "-qp3" the q is recorded
        // first, then p takes the "3"; in "-pq" the value of p is "q".
        for (std::size_t k = 1; k < word.size(); ++k) {
            const OptionSpec* o = findShort(word[k]);
            if (!o) {
                error = std::string("invalid option -- '") + word[k] + "'";
                return false;
            }
            if (o->arg == Arg::Required) {
                if (k + 1 < word.size()) {
                    found.push_back({o->id, word.substr(k + 1)});
                } else if (i + 1 < args.size()) {
                    found.push_back({o->id, args[++i]});
                } else {
                    error = std::string("option requires an argument -- '") + word[k] + "'";
                    return false;
                }
                // The value used up the rest of the word or the word after it, so no letters
                // remain to be read here.
                break;
            }
            found.push_back({o->id, {}});
        }
    }
    return true;
}

// Whole decimal numbers only: no sign, no blanks, no trailing text.
std::optional<std::int32_t> wholeNumber(const std::string& s, std::int32_t min, std::int32_t max) {
    // Nine digits at most keep strtol from overflowing even where long has 32 bits, since
    // 999999999 is below 2147483647. Leading zeros count as well: "0000000001" is refused for its
    // ten characters.
    if (s.empty() || s.size() > 9) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    const long v = std::strtol(s.c_str(), nullptr, 10);
    if (v < min || v > max) return std::nullopt;
    return static_cast<std::int32_t>(v);
}


// A usage error quotes the words it could not take, as they are printable.
ParseResult usage(const std::string& message) {
    ParseResult r;
    r.action = Action::UsageError;
    r.error = platform::printable(message);
    return r;
}

}  // namespace

ParseResult parseArguments(const std::vector<std::string>& args) {
    std::vector<Occurrence> found;
    std::vector<std::string> others;
    std::string scanError;
    const bool scanned = scanArguments(args, found, others, scanError);

    ParseResult result;
    Options& o = result.options;
    bool quiet = false, verbose = false, listPorts = false, json = false, help = false, version = false;
    bool autoPort = false;
    for (const Occurrence& f : found) {
        const std::string& arg = f.value;
        switch (f.id) {
        case Opt::Port: {
            if (platform::namesAutoPort(arg)) {
                autoPort = true;
                break;
            }
            if (shell::namesAllPorts(arg)) {
                o.allPorts = true;
                break;
            }
            std::string why;
            const auto list = parsePortList(arg, why);
            if (!list) return usage(why);
            o.ports.insert(o.ports.end(), list->begin(), list->end());
            break;
        }
        case Opt::Device:
            if (arg.empty()) return usage("option '--device' needs a path");
            if (platform::namesUsbIdentity(arg)) {
                std::string why;
                if (!platform::parseUsbIdentity(arg, why)) return usage("--device: " + why);
            }
            o.devices.push_back(arg);
            break;
        case Opt::Simulate:
            o.simulate = true;
            o.faults = arg;
            break;
        case Opt::Count: {
            const auto n = wholeNumber(arg, 0, kCountMax);
            if (!n) return usage("invalid count '" + arg + "' (0 until stopped, or 1 to 999999)");
            o.count = *n;
            break;
        }
        case Opt::NoWait: o.noWait = true; break;
        case Opt::KeepGoing: o.keepGoing = true; break;
        case Opt::Timeout: {
            const auto n = wholeNumber(arg, 1, kTimeoutMaxSeconds);
            if (!n) return usage("invalid timeout '" + arg + "' (1 to 86400 seconds)");
            o.timeoutSeconds = static_cast<std::uint32_t>(*n);
            break;
        }
        case Opt::ConnectAttempts: {
            const auto n = wholeNumber(arg, 0, kConnectAttemptsMax);
            if (!n) return usage("invalid number of connect attempts '" + arg + "' (0 for no limit, or 1 to 999999)");
            o.connectAttempts = *n;
            break;
        }
        case Opt::WaitForPort: o.waitForPort = true; break;
        case Opt::ListPorts: listPorts = true; break;
        case Opt::Json: json = true; break;
        case Opt::Config:
            if (arg.empty()) return usage("option '--config' needs a file name");
            o.configFile = arg;
            break;
        case Opt::Trace:
            if (arg.empty()) return usage("option '--trace' needs a file name");
            o.traceFile = arg;
            break;
        case Opt::TraceMax: {
            const auto n = wholeNumber(arg, 1, kTraceMaxMegabytes);
            if (!n) return usage("invalid trace size '" + arg + "' (1 to 1048576 MB)");
            o.traceMaxBytes = static_cast<std::uint64_t>(*n) * 1024 * 1024;
            break;
        }
        case Opt::Report:
            if (arg.empty()) return usage("option '--report' needs a file name");
            o.reportFile = arg;
            break;
        case Opt::StationRecord:
            if (arg != "on" && arg != "off") return usage("invalid --station-record '" + arg + "' (on or off)");
            o.stationRecord = arg == "on";
            break;
        case Opt::Quiet: quiet = true; break;
        case Opt::Verbose: verbose = true; break;
        case Opt::Help: help = true; break;
        case Opt::Version: version = true; break;
        }
    }
    if (!scanned) return usage(scanError);
    // "/?" on Windows, as every program there takes it.
    for (auto it = others.begin(); it != others.end();) {
        if (platform::isSystemHelpSwitch(*it)) {
            help = true;
            it = others.erase(it);
        } else {
            ++it;
        }
    }
    if (!others.empty()) return usage("unexpected argument '" + others.front() + "'");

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
    if (autoPort || o.allPorts) {
        if ((autoPort && o.allPorts) || !o.ports.empty() || !o.devices.empty() || o.simulate)
            return usage(std::string("'--port ") + (autoPort ? "auto" : "all") +
                         "' stands alone: no other --port, --device or --simulate with it");
        if (autoPort) o.devices.push_back(platform::kAutoPort);
    }
    if (!o.allPorts) {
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
    if (json && !listPorts) return usage("option '--json' goes with '--list-ports'");
    o.json = json;
    if (listPorts) result.action = Action::ListPorts;
    return result;
}

// The first source that is not empty wins, and an empty variable counts as unset. Whether the file
// exists is not looked at here; `named` is taken back only for the window's own file, so the
// caller can tell a missing named file from a missing default one.
std::string chosenSettingsPath(const Options& o, const char* configVariable, const std::string& exePath, bool& named) {
    named = true;
    if (!o.configFile.empty()) return o.configFile;
    if (configVariable != nullptr && *configVariable != '\0') return configVariable;
    named = false;
    return windowSettingsPath(exePath);
}

std::string namedSettingsProblem(const Options& o, const std::string& path) {
    std::string bytes, why;
    const platform::FileRead read = platform::readWholeFile(path, bytes, &why);
    if (read == platform::FileRead::Ok) return {};
    const std::string source = o.configFile.empty() ? std::string("$") + kConfigVariable : "--config";
    return "cannot read the settings file " + platform::printable(path) + " (" + source +
           "): " + (read == platform::FileRead::Missing ? "no such file" : platform::printable(why));
}

std::string usageText() {
    std::string t;
    t += "Usage: kt6143r-flash [OPTION]...\n";
    t += "Write the built-in firmware image into KT-6143R radios through a serial port.\n";
    t += "The log shows the same lines as the window.\n\n";
    t += "  -p, --port N        COM port number 1..256, or COM3 (default: the window's\n";
    t += "                      setting, else 1); a list such as 1,3,5-8, or --port again,\n";
    t += "                      writes a gang of up to 32 ports at once; 'auto': the one\n";
    t += "                      USB-serial adapter present; 'all': a gang of every one\n";
    t += "  --device PATH       open PATH for this run instead of the port's mapped device;\n";
    t += "                      once per port in a gang; 'sim' or 'sim:FAULTS' is the\n";
    t += "                      in-process simulated radio; a USB identity (usb:VVVV:PPPP,\n";
    t += "                      usb:VVVV:PPPP:SERIAL, usb::SERIAL) is the adapter present\n";
    t += "                      that has it, wherever it is plugged in\n";
    t += "  --simulate[=FAULTS] write into the in-process simulated radio, optionally with\n";
    t += "                      fault rows in the simulator's grammar\n";
    t += "  --count N           write N radios in turn (default 1); Enter starts each next one;\n";
    t += std::string("                      0: until ") + platform::interruptKeys() + " or a stop request ends the run\n";
    t += "  --no-wait           with --count, go straight on to the next radio\n";
    t += "  --keep-going        with --count, go on after a unit that failed; the exit\n";
    t += "                      status is that of the first failure\n";
    t += "  --timeout SECONDS   cancel a unit that takes longer than SECONDS (exit status 5),\n";
    t += "                      its connect attempts included\n";
    t += "  --connect-attempts N\n";
    t += "                      run the boot sequence up to N times while the radio does\n";
    t += std::string("                      not answer at all (default 1; 0: until ") + platform::interruptKeys() + ")\n";
    t += "  --wait-for-port     at the start of each unit, wait for the port's device to\n";
    t += "                      be plugged in if it is not there\n";
    t += "  -l, --list-ports    list the serial devices present, what they are (USB id,\n";
    t += "                      product, serial number, driver), their COM numbers, and\n";
    t += "                      the USB identity and [Ports] line that name each adapter\n";
    t += "  --json              with --list-ports, the list as JSON for scripts\n";
    t += "  --config FILE       read the port and [Ports] from FILE instead of the window's\n";
    t += "                      settings file (also: the variable KT6143R_CONFIG)\n";
    t += "  --trace FILE        record every exchange with the device into FILE, after\n";
    t += "                      what it holds\n";
    t += "  --trace-max MB      end the trace with a note once this run has written MB\n";
    t += "                      megabytes into it (a gang: into each port's)\n";
    t += "  --report FILE       append one JSON line per unit to FILE instead of the\n";
    t += "                      station record\n";
    t += "  --station-record off\n";
    t += "                      keep no station record and no failure records (also:\n";
    t += "                      StationRecord=0 in [Global] of the settings file)\n";
    t += "  -q, --quiet         print errors only\n";
    t += "  -v, --verbose       also print why a unit failed, and the system's reason and a\n";
    t += "                      hint when a port fails to open\n";
    t += "  -h, --help          show this help and exit\n";
    t += "  -V, --version       show the version and exit\n\n";
    t += std::string("COM N is ") + platform::defaultPortPattern() + " unless the window's settings file maps it in its\n";
    t += "[Ports] section (COM<N>=PATH, or COM<N>=usb:VVVV:PPPP[:SERIAL] for the cable\n";
    t += std::string("wherever it is plugged in). ") + platform::interruptKeys() +
         " cancels a running write: the control lines\n";
    t += "are switched off and the port is closed before the program ends.\n\n";
    t += "A gang writes several radios at once, one log line prefix and one status line\n";
    t += "per port, and a summary table at the end. A fixture of four ports:\n";
    t += "  kt6143r-flash --port 1-4 --count 50 --report line4.jsonl\n";
    t += "Each round writes one radio on every port; Enter starts the next round.\n";
    t += "Try it without radios: kt6143r-flash --port 1-4 --device sim --no-wait\n";
    t += "A bench of identical cables, whatever sockets they are in today:\n";
    t += "  kt6143r-flash --port all --count 50\n\n";
    t += "A fixture that writes radio after radio with no key pressed, each unit waiting\n";
    t += "for its radio to be seated (and for the cable, should it be unplugged):\n";
    t += "  kt6143r-flash --port 3 --count 100 --no-wait --connect-attempts 0 --wait-for-port\n\n";
    t += std::string("Every unit's line goes to the station record, ") + "\n  " + shell::stationRecordText() + ",\n";
    t += "and a failed unit's exchange with the radio to failures/ beside it.\n\n";
    t += "Exit status:\n";
    t += exitTableText();
    return t;
}

std::string toolVersion() {
#ifdef KT_VERSION
    return KT_VERSION;
#else
    return {};
#endif
}

std::string versionText() {
#ifdef KT_VERSION
    // KT_VERSION has to be defined as a quoted string literal, because it is joined to its
    // neighbours by the compiler and not by an operator.
    return std::string(kProgramName) + " " KT_VERSION "\n";
#else
    return std::string(kProgramName) + "\n";
#endif
}

}  // namespace cli
