// Exit statuses of kt6143r-flash. A script tells every outcome apart by
// the status alone: engine error codes map to 10 + code, a stop by signal
// to 128 + the signal's number, as shells report it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "seq/states.h"

namespace cli {

inline constexpr int kExitOk = 0;             // every requested unit written
inline constexpr int kExitSetup = 1;          // a file named on the command line cannot be opened or written
inline constexpr int kExitUsage = 2;          // bad command line
inline constexpr int kExitAbnormal = 3;       // the built-in image failed its check (no clean-up)
inline constexpr int kExitInputEnded = 4;     // standard input ended while waiting for the next radio
inline constexpr int kExitWatchdog = 5;       // a unit outlasted --timeout and was cancelled
inline constexpr int kExitErrorBase = 10;     // + engine error code 1..11
inline constexpr int kExitSignalBase = 128;   // + signal number (SIGHUP 129, SIGINT 130, SIGTERM 143; on POSIX also SIGQUIT 131)

// The name of engine error `code`, "Unknown" for a code outside 0..11.
inline const char* errorName(std::int32_t code) { return seq::errorName(code); }

// The exit status for engine error `code` (1..11); a code outside that range
// counts as Unknown (11).
int exitStatusForError(std::int32_t code);

// The exit status for a stop by signal `signo`.
int exitStatusForSignal(int signo);

struct ExitRow {
    int status;
    const char* meaning;
};

constexpr int exitFor(seq::Error e) { return kExitErrorBase + seq::number(e); }

// Every status the program can end with but a stop's, for --help and the
// manual.
inline constexpr std::array<ExitRow, 17> kOutcomeTable = {{
    {0, "every requested unit was written"},
    {1, "a file named on the command line (--trace, --report, --config) cannot be opened or written"},
    {2, "usage error"},
    {3, "abnormal termination: the built-in image failed its check"},
    {4, "standard input ended while waiting for Enter before the next unit"},
    {5, "a unit took longer than --timeout SECONDS and was cancelled"},
    {exitFor(seq::Error::RomImage_Open), "ROM image cannot be opened (not raised by this tool)"},
    {exitFor(seq::Error::RomImage_Format), "ROM image format (not raised by this tool)"},
    {exitFor(seq::Error::ComOpen), "cannot open the COM port"},
    {exitFor(seq::Error::Boot), "cannot make boot mode (a control line failed, or no answer)"},
    {exitFor(seq::Error::Bitrate), "bit-rate setting failed"},
    {exitFor(seq::Error::FirmUpload), "pre-processing failed (firmware upload not accepted)"},
    {exitFor(seq::Error::Product), "product check failed (identity not accepted)"},
    {exitFor(seq::Error::RomData), "writing ROM data failed (block or sum not acknowledged)"},
    {exitFor(seq::Error::WakeAgain), "cannot release the radio from boot mode"},
    {exitFor(seq::Error::MisMatch), "product mismatch (not raised by this tool)"},
    {exitFor(seq::Error::LinkFailed), "unknown failure: the COM port failed a write"},
}};

// Every status: the outcomes, then a stop by each request this system
// makes (128 + its signal number), in this system's words.
std::vector<std::pair<int, std::string>> exitTable();

// The table as aligned text lines, for --help.
std::string exitTableText();

}  // namespace cli
