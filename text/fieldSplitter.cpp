#include "text/fieldSplitter.h"

#include <limits>

#include "platform/codepage.h"

text::FieldSplitter::FieldSplitter(LeadBytePredicate isLead)
    : isLead_(isLead ? isLead : &platform::isLeadByte) {}

void text::FieldSplitter::set(const char* s) { text_ = s ? s : ""; }

std::int32_t text::FieldSplitter::length() const {
    // Positions are 32-bit and reach length + 2; a text too long for that is
    // seen through its first characters rather than wrapping.
    constexpr auto kMax = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - 2);
    return static_cast<std::int32_t>(text_.size() < kMax ? text_.size() : kMax);
}

std::int32_t text::FieldSplitter::scan(const std::string& delims, std::int32_t from, std::int32_t start) const {
    const std::int32_t len = length();
    if (start > len) return start;
    // Step character by character: only a walk from a character boundary
    // tells a lead byte, a trail byte and a character of its own apart. A
    // lead byte in the last position counts as a lead byte.
    for (std::int64_t q = from; q <= len;) {
        const auto byte = static_cast<std::uint8_t>(text_[static_cast<std::size_t>(q - 1)]);
        const bool lead = isLead_(byte);
        if (!lead && q >= start && delims.find(static_cast<char>(byte)) != std::string::npos)
            return static_cast<std::int32_t>(q);
        q += lead ? 2 : 1;
    }
    return len + 1;
}

std::int32_t text::FieldSplitter::find(const std::string& delims, std::int32_t start) const {
    return scan(delims, 1, start);
}

std::int32_t text::FieldSplitter::count(const std::string& delims) const {
    const std::int32_t len = length();
    std::int32_t n = 1;
    std::int32_t p = 1;
    for (;;) {
        p = scan(delims, p, p);
        if (p > len) return n;
        ++n;
        ++p;
    }
}

std::string text::FieldSplitter::field(const std::string& delims, std::int32_t i) const {
    const std::int32_t len = length();
    std::int32_t p = 1;
    // Once past the end every further step only moves further past it, and
    // the field is empty; stopping there keeps a huge i cheap and the
    // position from overflowing.
    for (std::int32_t k = 0; k < i && p <= len; ++k) p = scan(delims, p, p) + 1;
    if (p > len) return {};
    const std::int32_t e = scan(delims, p, p);
    if (e == p) return {};
    return text_.substr(static_cast<std::size_t>(p - 1), static_cast<std::size_t>(e - p));
}
