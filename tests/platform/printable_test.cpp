/*
 * Runs a table of strings through platform::printable and compares each result with the expected
 * text, from plain paths to terminal escape sequences and UTF-8.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/printable.h"

namespace {

TEST(Printable, ControlBytesAreShownEscapedAndTheRestStays) {
    using namespace std::string_literals;
    // The row with the s suffix needs it: without it the string would end at its zero byte.
    const struct {
        std::string in, out;
    } cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"\\\\.\\COM3", "\\\\.\\COM3"},
        {"/tmp/\x1b]0;owned\x07", "/tmp/\\x1b]0;owned\\x07"},
        {"a\0b\r\n\t\x7f"s, "a\\x00b\\x0d\\x0a\\x09\\x7f"},
        {"caf\xc3\xa9 \xe6\x97\xa5", "caf\xc3\xa9 \xe6\x97\xa5"},  // UTF-8 text stays
        {"csi \xc2\x9b" "2J, nbsp \xc2\xa0", "csi \\xc2\\x9b2J, nbsp \xc2\xa0"},
        {"lone \xc2", "lone \xc2"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::printable(c.in), c.out) << c.in;
}

}  // namespace
