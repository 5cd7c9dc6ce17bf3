// The command line of kt6143r-flash, parsed with GNU conventions into a
// value. Parsing prints nothing: the caller shows the message and the hint.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

inline constexpr char kProgramName[] = "kt6143r-flash";

enum class Verbosity { Quiet, Normal, Verbose };

struct Options {
    std::optional<std::int32_t> port;  // unset: the window's settings file, else 1
    std::string device;                // non-empty: open this path, whatever the port
    // Every --port (lists expanded) and every --device, in order; more than
    // one target makes a gang (gangTargets.h). `port` and `device` hold the
    // one of a single-port run.
    std::vector<std::int32_t> ports;
    std::vector<std::string> devices;
    // --port all: a gang of every USB-serial adapter present, found when the
    // run starts (gangTargets.h). --port auto is --device auto.
    bool allPorts = false;
    bool simulate = false;             // the in-process simulated radio
    std::string faults;                // fault rows for the simulated radio
    std::int32_t count = 1;            // radios to write in turn; 0: until stopped
    bool noWait = false;               // go straight on to the next radio
    bool keepGoing = false;            // after a failed unit, go on to the next
    std::uint32_t timeoutSeconds = 0;  // cancel a unit that takes longer; 0: no limit
    std::string configFile;            // --config: the settings file to read instead of the window's
    bool json = false;                 // --list-ports as JSON
    std::int32_t connectAttempts = 1;  // boot sequences while the radio says nothing; 0: no limit
    bool waitForPort = false;          // wait for an absent device at the start of a unit
    std::string traceFile;
    std::uint64_t traceMaxBytes = 0;  // --trace-max: the trace's limit in this run; 0: none
    std::string reportFile;
    // --station-record on|off; unset: as the settings file says (on unless
    // StationRecord=0). Off: no station record, no failure records.
    std::optional<bool> stationRecord;
    Verbosity verbosity = Verbosity::Normal;
};

enum class Action { Run, ListPorts, Help, Version, UsageError };

struct ParseResult {
    Action action = Action::Run;
    Options options;
    std::string error;  // for UsageError: what is wrong, without the program name
};

inline constexpr std::int32_t kPortMin = 1;
inline constexpr std::int32_t kPortMax = 256;
inline constexpr std::int32_t kCountMax = 999999;  // unit numbers run 1..999999
inline constexpr std::int32_t kTimeoutMaxSeconds = 86400;
inline constexpr std::int32_t kTraceMaxMegabytes = 1048576;  // --trace-max: 1 TiB
inline constexpr std::int32_t kConnectAttemptsMax = 999999;

// `args` excludes the program name.
ParseResult parseArguments(const std::vector<std::string>& args);

// Names the settings file that a fixture run as a service reads: the
// variable's value, unset or empty for none.
inline constexpr char kConfigVariable[] = "KT6143R_CONFIG";

// The settings file this run reads: --config FILE, else $KT6143R_CONFIG
// (`configVariable`, null when unset), else the window's file beside the
// program at `exePath`. `named` is set when the user named the file, which
// must then be there.
std::string chosenSettingsPath(const Options& o, const char* configVariable, const std::string& exePath, bool& named);

// What is wrong with a settings file the user named (`path`, from --config
// when `o` has one, else from $KT6143R_CONFIG): missing, or there but not
// readable, with the reason. Empty when it can be read, the null device
// (/dev/null, NUL) included: naming it means "no settings".
std::string namedSettingsProblem(const Options& o, const std::string& path);

// The --help text and the --version text.
std::string usageText();
std::string versionText();
// The version alone: "1.4.0".
std::string toolVersion();

}  // namespace cli
