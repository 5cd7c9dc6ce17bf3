// A unit's report line: a JSON object on one line, so a production line can
// append the reports of every run to one file and read them back line by
// line. The same line goes to --report and to the station record, from
// every program; docs/report.md lists its fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/serialPorts.h"
#include "seq/failure.h"

namespace text {
class TextStore;
}

namespace shell {

// The schema's version, the line's "schema" field: raised when a field
// changes its meaning or goes; new fields keep it.
inline constexpr int kReportSchema = 1;

// What wrote the unit, the same for every unit of a run but the adapter.
struct Provenance {
    std::string toolVersion;  // "1.4.0"
    std::string imageSum;     // the 16-bit sum the radio is sent, "0x5A3C"
    std::string host;         // the station's host name
    std::string program;      // "window", "gang window", "cli"
};

// The adapter behind a device, where the system says (the port survey):
// vendor:product, serial number and product text, each empty when unknown.
struct AdapterIdentity {
    std::string usbId;
    std::string serial;
    std::string product;
};
// The identity of the survey's entry for `devicePath` (its path or one of
// its by-id names); empty for a device the survey does not list.
AdapterIdentity adapterIdentity(const std::string& devicePath, const std::vector<platform::SerialPortInfo>& ports);

// An image sum as the report writes it: "0x5A3C".
std::string imageSumText(std::uint16_t sum);
// This run's provenance for `program`, from the system.
Provenance systemProvenance(const std::string& toolVersion, const std::string& program);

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
    // The status the command-line writer gives such a unit; the windows,
    // which end with none, write null.
    std::optional<int> exitStatus;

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

    Provenance provenance;
    AdapterIdentity adapter;
};
std::string reportLine(const UnitReport& r);

// The note of a unit written although its device went away in the release.
inline constexpr char kGoneInReleaseNote[] = "device gone in the release, after the last frame: the radio holds the whole image";

// Fills the cause fields of `r` for a unit that ended with engine error
// `code` (from `failure`, the engine's last), or that `cancelCause`
// ("watchdog", "signal") cancelled in `cancelState`; leaves them unset for
// a written unit, whose `note`, when set, the closing line carries. Returns
// the closing trace line for the unit, from "END".
std::string fillCause(UnitReport& r, const seq::Failure& failure, text::TextStore& text, std::int32_t code,
                      const char* cancelCause, std::int32_t cancelState);

}  // namespace shell
