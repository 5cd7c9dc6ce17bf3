// The --report line of one unit: a JSON object on one line, so a production
// line can append the reports of every run to one file and read them back
// line by line.
#pragma once

#include <cstdint>
#include <string>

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
    int exitStatus = 0;
    // A gang's: which of its ports ("COM3", "sim#2") and which round; the
    // fields are left out when `portName` is empty.
    std::string portName;
    std::int32_t round = 0;
};
std::string reportLine(const UnitReport& r);

}  // namespace cli
