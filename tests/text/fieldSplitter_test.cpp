#include "text/fieldSplitter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/codepage.h"

namespace {

struct FieldCase {
    const char* text;
    const char* delims;
    std::vector<std::string> fields;
};

TEST(FieldSplitterFields, CountAndEveryField) {
    const FieldCase cases[] = {
        {"", "@", {""}},
        {"", "", {""}},
        {"RomFile_Ok       @[OK]@%R@$", "@", {"RomFile_Ok       ", "[OK]", "%R", "$"}},
        {" +COM &1", "+", {" ", "COM &1"}},
        {"+&File", "+", {"", "&File"}},
        {"Product          @!@$@@$@Illegal ESN.@$@Firmware update was cancelled.", "@",
         {"Product          ", "!", "$", "", "$", "Illegal ESN.", "$", "Firmware update was cancelled."}},
        {"abc@", "@", {"abc", ""}},
        {"@", "@", {"", ""}},
        {"@@", "@", {"", "", ""}},
        {"@abc", "@", {"", "abc"}},
        {"a+b,c", "+,", {"a", "b", "c"}},
        {"a+b,c", ",+", {"a", "b", "c"}},
        {"a+b,c", "++,,", {"a", "b", "c"}},  // a set: order and repetition do not matter
        {"a@b", "", {"a@b"}},
        {"a@b", "#", {"a@b"}},
        {"Boot_Baud_Cmd\t@", "@", {"Boot_Baud_Cmd\t", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\" delimiters \"" + c.delims + "\"");
        text::FieldSplitter s;
        s.set(c.text);
        const auto n = static_cast<std::int32_t>(c.fields.size());
        EXPECT_EQ(s.count(c.delims), n);
        for (std::int32_t i = 0; i < n; ++i) EXPECT_EQ(s.field(c.delims, i), c.fields[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(s.field(c.delims, n), "");
        EXPECT_EQ(s.field(c.delims, n + 7), "");
        EXPECT_EQ(s.field(c.delims, std::numeric_limits<std::int32_t>::max()), "");
        EXPECT_EQ(s.field(c.delims, -1), c.fields[0]);
        EXPECT_EQ(s.field(c.delims, std::numeric_limits<std::int32_t>::min()), c.fields[0]);
    }
}

TEST(FieldSplitterFind, PositionsAreOneBased) {
    text::FieldSplitter s;
    s.set("ab@c@");  // length 5
    struct Case {
        std::int32_t start;
        std::int32_t want;
    };
    const Case cases[] = {
        {1, 3}, {3, 3}, {4, 5}, {5, 5}, {6, 6},  // 6: length + 1, none found
        {9, 9},                                  // beyond length + 1: unchanged
        {0, 3}, {-5, 3},                         // below 1: from the start
    };
    for (const auto& c : cases) EXPECT_EQ(s.find("@", c.start), c.want) << "start " << c.start;
    EXPECT_EQ(s.find("", 1), 6);
    EXPECT_EQ(s.find("c", 1), 4);
}

TEST(FieldSplitterSet, HoldsItsOwnCopy) {
    char buf[] = "a@b";
    text::FieldSplitter s;
    s.set(buf);
    buf[1] = 'x';
    EXPECT_EQ(s.text(), "a@b");
    EXPECT_EQ(s.count("@"), 2);
    s.set(std::string("one"));
    EXPECT_EQ(s.text(), "one");
    s.set(nullptr);
    EXPECT_EQ(s.text(), "");
    EXPECT_EQ(s.count("@"), 1);
}

// A double-byte code page whose lead bytes are 0x81..0x9F.
bool testLead(std::uint8_t b) { return b >= 0x81 && b <= 0x9F; }

TEST(FieldSplitterDoubleByte, BytesOfTwoByteCharactersNeverSplit) {
    const FieldCase cases[] = {
        {"\x82@x@y", "@", {"\x82@x", "y"}},               // "@" as a trail byte
        {"\x82@\x82@", "@", {"\x82@\x82@"}},              // two such characters
        {"a\x82\x40\x40" "b", "@", {"a\x82@", "b"}},      // the byte after the pair splits
        {"a\x82" "b", "\x82", {"a\x82" "b"}},             // a lead byte is never a delimiter
        {"a@\x82", "@", {"a", "\x82"}},                   // lone lead byte at the end
        {"\x82\x82@", "@", {"\x82\x82", ""}},             // a trail byte that looks like a lead byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        text::FieldSplitter s(&testLead);
        s.set(c.text);
        const auto n = static_cast<std::int32_t>(c.fields.size());
        EXPECT_EQ(s.count(c.delims), n);
        for (std::int32_t i = 0; i < n; ++i) EXPECT_EQ(s.field(c.delims, i), c.fields[static_cast<std::size_t>(i)]) << i;
    }
}

TEST(FieldSplitterDoubleByte, FindFromATrailByteSkipsIt) {
    text::FieldSplitter s(&testLead);
    s.set("\x82@x@");
    EXPECT_EQ(s.find("@", 1), 4);
    EXPECT_EQ(s.find("@", 2), 4);
}

TEST(FieldSplitterDoubleByte, DefaultFollowsTheSystemCodePage) {
    text::FieldSplitter s;
    s.set("\x82@x");
    EXPECT_EQ(s.count("@"), platform::isLeadByte(0x82) ? 1 : 2);
}

}  // namespace
