// The --report line of one unit: a JSON object on one line, so a production
// line can append the reports of every run to one file and read them back
// line by line.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "seq/failure.h"

namespace text {
class TextStore;
}

namespace cli {

// One report line (a JSON object, no line end).
struct UnitReport {
    std::int32_t unit = 0;
    std::string result;  // "written", "failed", "cancelled"
    std::int32_t errorCode = 0;
    std::int32_t port = 0;
    std::string device;
    std::string start, end;
    std::uint64_t bytesSent = 0;
    std::int32_t blocks = 0;
    std::uint32_t durationMs = 0;
    std::int32_t connectAttempts = 0;  // boot sequences begun; 0 when the port never opened
    // Median tenths of a millisecond from a block's last byte on the wire
    // to its acknowledgement (written as milliseconds with one decimal);
    // null when none came.
    std::optional<std::uint32_t> ackLatencyTenths;
    int exitStatus = 0;

    // Why the unit was not written; each is null in the line when unset.
    std::string cause;  // "timeout", "wrong byte", "device gone", "write failed", "open failed",
                        // "line failed"; for a cancel "watchdog" or "signal"
    std::optional<std::int32_t> state;  // the state that failed, or the one a cancel stopped
    std::string stateName;
    std::optional<std::uint8_t> expectedByte, receivedByte;
    std::optional<std::int32_t> blockAddress;  // the block out in the block loop
    std::optional<int> osError;                // the system's error number
    std::string osReason;                      // the link's reason in words
    std::string reason;                        // the whole cause in one line
    // A written unit's remark (its device went away in the release, after
    // the last frame); the field is left out when empty.
    std::string note;

    // A gang's: which of its ports ("COM3", "sim#2") and which round; the
    // fields are left out when `portName` is empty.
    std::string portName;
    std::int32_t round = 0;
};
std::string reportLine(const UnitReport& r);

// Fills the cause fields of `r` for a unit that ended with engine error
// `code` (from `failure`, the engine's last), or that `cancelCause`
// ("watchdog", "signal") cancelled in `cancelState`; leaves them unset for
// a written unit, whose `note`, when set, the closing line carries. Returns
// the closing trace line for the unit, from "END".
// The note of a unit written although its device went away in the release.
inline constexpr char kGoneInReleaseNote[] = "device gone in the release, after the last frame: the radio holds the whole image";

std::string fillCause(UnitReport& r, const seq::Failure& failure, text::TextStore& text, std::int32_t code,
                      const char* cancelCause, std::int32_t cancelState);

// The failed writes of a run's report and trace files. Each file's first
// failure is said (it names the file and the system's reason); the run then
// starts no further unit (or gang round), since what it writes could no
// longer be accounted for, and ends with exit status 1 unless its units'
// own outcome gives a worse one.
class OutputFailures {
public:
    explicit OutputFailures(std::function<void(const std::string&)> say) : say_(std::move(say)) {}
    // `file` tells the files apart; `why` is what is said.
    void failed(const std::string& file, const std::string& why) {
        if (files_.insert(file).second && say_) say_(why);
    }
    bool any() const { return !files_.empty(); }
    // The run's exit status once the failures are counted in.
    int exitStatus(int status) const;

private:
    std::function<void(const std::string&)> say_;
    std::set<std::string> files_;
};

}  // namespace cli
