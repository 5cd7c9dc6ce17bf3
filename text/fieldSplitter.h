// The field splitter: holds one text and cuts it into fields at delimiter
// characters. Menu lines split at "+" (depth before it, caption after it);
// progress and error lines split at "@".
//
// Positions are 1-based: 1 is the first character, length + 1 means "no
// further delimiter". A delimiter text is a set of single characters, each a
// delimiter on its own; an empty set has none. In a double-byte code page
// neither byte of a two-byte character is ever a delimiter, so a trail byte
// that happens to equal "@" does not split. Every call scans the held text
// from its start; nothing is cached.
#pragma once

#include <cstdint>
#include <string>

namespace text {

class FieldSplitter {
public:
    // Whether a byte starts a two-byte character.
    using LeadBytePredicate = bool (*)(std::uint8_t);

    // The held text starts empty. `isLead` defaults to the system code
    // page's rule; tests pass their own to exercise double-byte text.
    explicit FieldSplitter(LeadBytePredicate isLead = nullptr);

    // Replaces the held text with a copy of `s` up to its terminating zero;
    // a null pointer holds empty text.
    void set(const char* s);
    void set(const std::string& s) { set(s.c_str()); }
    const std::string& text() const { return text_; }

    // The first position at or after `start` holding a delimiter from
    // `delims`; length + 1 when there is none. A start beyond length + 1 is
    // returned unchanged; a start below 1 scans from position 1.
    std::int32_t find(const std::string& delims, std::int32_t start) const;
    // Number of fields: delimiters in the held text plus one (at least 1).
    std::int32_t count(const std::string& delims) const;
    // Field i (0-based): the characters between the i-th delimiter and the
    // next. Empty for i at or beyond count(); a negative i gives field 0.
    std::string field(const std::string& delims, std::int32_t i) const;

private:
    std::int32_t length() const;
    // find() walking from `from`, a character boundary at or before `start`;
    // count() and field() resume there after each delimiter they pass.
    std::int32_t scan(const std::string& delims, std::int32_t from, std::int32_t start) const;

    std::string text_;
    LeadBytePredicate isLead_;
};

}  // namespace text
