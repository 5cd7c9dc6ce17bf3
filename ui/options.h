// The window program's command line.
//
//   --simulate[=FAULTS]  every COM port is the built-in simulated radio,
//                     with the simulator's fault rows
//   --trace FILE      log every byte and line change on the port to FILE
//   --help, --version
//
//   --station-record on|off  keep the station record and failure records
//                     (default: the settings file's StationRecord=, else on)
//   --connect-attempts N  boot sequences a write may run while the radio
//                     says nothing (0: no limit); with it or --wait-for-port
//                     the window runs hands-free: the next unit starts by
//                     itself once one is written (default: the settings
//                     file's ConnectAttempts=, WaitForPort=)
//   --wait-for-port   a unit started by itself waits for the port's device
//                     (the one-port window's)
//   --port N|LIST     choose COM N at start, as the menu would (1..256); a
//                     list of two or more ("1-4", "1,3,5-8", up to 32) opens
//                     the gang form, one row per port; "auto": the port
//                     leads to the one USB-serial adapter present (kept as
//                     [Global] ComPortAuto=1); "all": the gang form over
//                     every USB-serial adapter present
//
// For scripts and tests (not in --help):
//   --auto-start      press OK once, when Ready is first shown
//   --shot WHEN:FILE  save a picture of the window to FILE (PNG) at WHEN
//   --shot-dialog WHEN:FILE  the same of the COM port dialog, opened for it
//   --quit-when WHEN  end the program, the way Exit does, at WHEN
// WHEN is a state number ("7", Ready) or "pN": progress N of 255 reached.
//
// Everything the program does not know is left for the toolkit's own
// options (-platform and the like).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ui {

struct When {
    bool progress = false;   // true: progress reached `value`; false: state `value` shown
    std::int32_t value = 0;
    friend bool operator==(const When&, const When&) = default;
};

struct Shot {
    When when;
    std::string file;
    bool portDialog = false;  // a picture of the COM port dialog, not the window
};

struct Options {
    bool simulate = false;
    std::string faults;  // --simulate=FAULTS
    std::string traceFile;
    bool help = false;
    bool version = false;
    std::optional<std::int32_t> port;
    // --port with a list of two or more: the window writes all of them at
    // once (the gang form), in this order.
    std::vector<std::int32_t> ports;
    // --station-record on|off; unset: as the settings file says.
    std::optional<bool> stationRecord;
    // --connect-attempts N, --wait-for-port; unset: as the settings file says.
    std::optional<std::int32_t> connectAttempts;
    std::optional<bool> waitForPort;
    bool autoPort = false;  // --port auto
    bool allPorts = false;  // --port all
    bool autoStart = false;
    std::vector<Shot> shots;
    std::optional<When> quitWhen;
    // Arguments left for the toolkit, the program name first.
    std::vector<std::string> rest;
};

struct ParseResult {
    Options options;
    std::string error;  // empty when the command line was understood
};

ParseResult parseOptions(const std::vector<std::string>& args);
std::optional<When> parseWhen(const std::string& text);

// The text that --help prints.
std::string usageText(const std::string& program);

}  // namespace ui
