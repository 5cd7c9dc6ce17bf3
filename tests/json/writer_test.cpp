/*
 * Pins the JSON text that json::quote() and json::Object produce, byte for byte. The two quote
 * tests each run a table through one loop and put the case's label in the failure message. The
 * object test chains its calls on a temporary: call order is output order, and text() ends the
 * chain.
 */
#include <gtest/gtest.h>

#include <string>

#include "json/writer.h"

namespace {

TEST(JsonQuote, EscapesWhatJsonRequiresAndKeepsValidUtf8) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    // The inputs are std::string because a zero byte is legal input. That case passes its length
    // of 3; built from the literal alone, the string would be empty.
    const Case cases[] = {
        {"plain", "/dev/ttyUSB0", R"("/dev/ttyUSB0")"},
        {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
        {"named controls", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"other controls", std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"DEL and slash stay", "\x7f/", "\"\x7f/\""},
        {"two, three and four bytes", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xbb", "\"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xbb\""},
        {"edges of the ranges", "\xc2\x80\xed\x9f\xbf\xee\x80\x80\xf4\x8f\xbf\xbf",
         "\"\xc2\x80\xed\x9f\xbf\xee\x80\x80\xf4\x8f\xbf\xbf\""},
    };
    for (const Case& c : cases) EXPECT_EQ(json::quote(c.in), c.out) << c.what;
}

TEST(JsonQuote, InvalidUtf8BecomesOneReplacementPerMaximalSubpart) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    // E2 82 could still begin a valid sequence, so it gives one mark. E0 80 AF gives three,
    // because 80 may not follow E0 and each byte then stands alone. The literal before "A" is
    // split so that the hex escape does not swallow the A.
    const Case cases[] = {
        {"Latin-1 byte in a path", "/dev/caf\xe9", R"("/dev/caf\ufffd")"},
        {"lone continuation bytes", "\x80\xbf", R"("\ufffd\ufffd")"},
        {"C0/C1 lead bytes are always overlong", "\xc0\xaf\xc1\xbf", R"("\ufffd\ufffd\ufffd\ufffd")"},
        {"overlong three bytes", "\xe0\x80\xaf", R"("\ufffd\ufffd\ufffd")"},
        {"surrogate", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
        {"F5..FF", "\xf5\xff", R"("\ufffd\ufffd")"},
        {"cut short before ASCII", "\xe2\x82" "A", R"("\ufffdA")"},
        {"cut short before a quote", "\xf0\x9f\x93\"", R"("\ufffd\"")"},
        {"cut short at the end", "x\xf0\x9f", R"("x\ufffd")"},
        {"valid after invalid", "\xff\xc3\xa9", "\"\\ufffd\xc3\xa9\""},
    };
    for (const Case& c : cases) EXPECT_EQ(json::quote(c.in), c.out) << c.what;
}

TEST(JsonObject, FieldsInOrderInBothStyles) {
    const std::string compact = json::Object()
                                    .field("unit", 3)
                                    .field("name", "a\"b")
                                    .field("big", std::uint64_t{18446744073709551615u})
                                    .field("neg", std::int64_t{-5})
                                    .field("ok", false)
                                    .null("byte")
                                    .raw("ms", "1.250")
                                    .text();
    // raw() text goes in unquoted and unchanged, so 1.250 keeps its last zero. The big value is
    // 2^64 - 1, which a signed type could not hold.
    EXPECT_EQ(compact, R"({"unit":3,"name":"a\"b","big":18446744073709551615,"neg":-5,"ok":false,"byte":null,"ms":1.250})");
    EXPECT_EQ(json::Object(json::Object::Style::Spaced).field("a", 1).field("b", true).text(), R"({"a": 1, "b": true})");
    EXPECT_EQ(json::Object().text(), "{}");
}

}  // namespace
