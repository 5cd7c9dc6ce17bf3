// JSON text for the reports the programs write.
//
// Strings are taken as bytes. Valid UTF-8 passes through unchanged; '"',
// '\\' and the control characters below 0x20 are escaped. A byte sequence
// that is not valid UTF-8 (a stray continuation byte, a sequence cut short,
// an overlong form, a surrogate, a code point above U+10FFFF) becomes one
// "\ufffd" per maximal invalid subpart, the replacement Unicode recommends.
// So every line we write parses as JSON, and a device path that is not UTF-8
// still shows where it was damaged; the exact bytes are not recoverable from
// the report (the trace keeps them).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace json {

// `text` as a JSON string literal, quotes included.
std::string quote(std::string_view text);
void appendQuoted(std::string& out, std::string_view text);

// One JSON object built field by field, in the order given.
class Object {
public:
    // Compact: {"a":1,"b":2}. Spaced: {"a": 1, "b": 2}.
    enum class Style { Compact, Spaced };
    explicit Object(Style style = Style::Compact) : style_(style) {}

    Object& field(std::string_view name, std::string_view text);
    Object& field(std::string_view name, const char* text) { return field(name, std::string_view(text)); }
    Object& field(std::string_view name, const std::string& text) { return field(name, std::string_view(text)); }
    Object& field(std::string_view name, std::int64_t number);
    Object& field(std::string_view name, std::uint64_t number);
    Object& field(std::string_view name, std::int32_t number) { return field(name, std::int64_t{number}); }
    Object& field(std::string_view name, std::uint32_t number) { return field(name, std::uint64_t{number}); }
    Object& field(std::string_view name, bool value);
    Object& null(std::string_view name);
    // The text, or null where it is empty (nothing was said).
    Object& textOrNull(std::string_view name, std::string_view text) {
        return text.empty() ? null(name) : field(name, text);
    }
    // `json` must already be valid JSON text (a number in a fixed format,
    // a nested object).
    Object& raw(std::string_view name, std::string_view json);

    std::string text() const { return body_ + "}"; }

private:
    void name(std::string_view n);

    Style style_;
    std::string body_ = "{";
    bool empty_ = true;
};

}  // namespace json
