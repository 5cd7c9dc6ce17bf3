// The --report line: one JSON object a unit, read back line by line by a
// production line's own tools.
#include <gtest/gtest.h>

#include "cli/report.h"

namespace {

// A [Ports] entry may name any path, quotes and backslashes included; the
// line must stay one valid JSON object.
TEST(ReportLine, QuotesAndBackslashesInADevicePathAreEscaped) {
    cli::UnitReport r;
    r.unit = 1;
    r.result = "written";
    r.device = "/dev/serial/by-id/usb-\"odd\"\\name";
    const std::string line = cli::reportLine(r);
    EXPECT_NE(line.find(R"("device":"/dev/serial/by-id/usb-\"odd\"\\name")"), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);
}

}  // namespace
