// The --report line: one JSON object a unit, read back line by line by a
// production line's own tools.
#include <gtest/gtest.h>

#include "cli/report.h"
#include "seq/failure.h"
#include "text/textStore.h"
#include "text/ovlLines.h"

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

// A unit written although its device went away in the release: written,
// with the note in its line and its trace's END line, and no cause.
TEST(ReportLine, AUnitWrittenDespiteALateLossCarriesItsNote) {
    text::TextStore text;
    text.attach(OvlLines, OvlLineCount);
    cli::UnitReport r;
    r.unit = 2;
    r.result = "written";
    r.note = cli::kGoneInReleaseNote;
    const std::string end = cli::fillCause(r, seq::Failure{}, text, 0, nullptr, 0);
    EXPECT_EQ(end, std::string("END unit 2 written: ") + cli::kGoneInReleaseNote);
    const std::string line = cli::reportLine(r);
    EXPECT_NE(line.find(R"("cause":null,)"), std::string::npos) << line;
    EXPECT_NE(line.find(std::string(R"(,"note":")") + cli::kGoneInReleaseNote + "\","), std::string::npos) << line;
    // Without a note the line is as it was.
    r.note.clear();
    EXPECT_EQ(cli::reportLine(r).find("note"), std::string::npos);
}

}  // namespace
