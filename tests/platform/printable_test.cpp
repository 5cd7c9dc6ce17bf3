#include <gtest/gtest.h>

#include <string>

#include "platform/printable.h"

namespace {

using namespace std::string_literals;

TEST(Printable, ControlBytesAreShownEscapedAndTheRestStays) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"\\\\.\\COM3", "\\\\.\\COM3"},
        {"/tmp/\x1b]0;owned\x07", "/tmp/\\x1b]0;owned\\x07"},
        {"a\0b\r\n\t\x7f"s, "a\\x00b\\x0d\\x0a\\x09\\x7f"},
        {"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x93\xbb", "caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x93\xbb"},  // UTF-8 text stays
        {"csi \xc2\x9b" "2J, nbsp \xc2\xa0", "csi \\xc2\\x9b2J, nbsp \xc2\xa0"},
        // C1 controls as single bytes: 8-bit CSI, OSC, and a stray one.
        {"/tmp/\x9b" "2J", "/tmp/\\x9b2J"},
        {"\x9d" "0;owned\x9c", "\\x9d0;owned\\x9c"},
        {"\x80\x9f\xa0\xff", "\\x80\\x9f\xa0\xff"},
        // A character cut short or malformed is no UTF-8 and hides no C1.
        {"\xe2\x9b" "2J", "\xe2\\x9b2J"},
        {"\xe0\x9b\xbf", "\xe0\\x9b\xbf"},          // overlong
        {"\xed\xa0\x80", "\xed\xa0\\x80"},          // a surrogate
        {"\xf4\x90\x80\x80", "\xf4\\x90\\x80\\x80"},  // past U+10FFFF
        {"lone \xc2", "lone \xc2"},
        {"\xc2\x41", "\xc2\x41"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::printable(c.in), c.out) << c.in;
        // What is printable already stays as it is: escaping twice changes nothing.
        EXPECT_EQ(platform::printable(c.out), c.out) << c.in;
    }
}

TEST(Printable, LineBreaksCanBeKeptForMessagesOfSeveralLines) {
    EXPECT_EQ(platform::printable("first\nsecond \x1b[2J\r\nthird\rfourth\r", platform::LineBreaks::Kept),
              "first\nsecond \\x1b[2J\r\nthird\\x0dfourth\\x0d");
    EXPECT_EQ(platform::printable("a\nb"), "a\\x0ab");
}

}  // namespace
