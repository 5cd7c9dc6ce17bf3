// Quoting walks the bytes once: ASCII is copied or escaped, and each lead
// byte of a multi-byte sequence is checked together with its continuation
// bytes against the table of well-formed UTF-8 (Unicode, table 3-7) before
// the whole sequence is copied.
#include "json/writer.h"

#include <cstdio>

namespace json {

namespace {

constexpr char kReplacement[] = "\\ufffd";

// Length of the well-formed UTF-8 sequence at `s[i]`, or 0 with `bad` set
// to the length of its maximal invalid subpart (at least 1).
std::size_t sequenceLength(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = at(i);
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        if (b0 == 0xF0) lo = 0x90;  // no overlong forms
        if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        bad = 1;  // a continuation byte on its own, C0, C1, F5..FF
        return 0;
    }
    for (std::size_t k = 1; k < need; ++k) {
        const bool inRange = i + k < s.size() && at(i + k) >= (k == 1 ? lo : 0x80) && at(i + k) <= (k == 1 ? hi : 0xBF);
        if (!inRange) {
            bad = k;
            return 0;
        }
    }
    return need;
}

}  // namespace

void appendQuoted(std::string& out, std::string_view s) {
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04x", c);
                    out += esc;
                } else {
                    out += static_cast<char>(c);
                }
            }
            ++i;
            continue;
        }
        std::size_t bad = 0;
        const std::size_t n = sequenceLength(s, i, bad);
        if (n == 0) {
            out += kReplacement;
            i += bad;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    out += '"';
}

std::string quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    appendQuoted(out, text);
    return out;
}

void Object::name(std::string_view n) {
    if (!empty_) body_ += style_ == Style::Spaced ? ", " : ",";
    empty_ = false;
    appendQuoted(body_, n);
    body_ += style_ == Style::Spaced ? ": " : ":";
}

Object& Object::field(std::string_view n, std::string_view text) {
    name(n);
    appendQuoted(body_, text);
    return *this;
}

Object& Object::field(std::string_view n, std::int64_t number) {
    name(n);
    body_ += std::to_string(number);
    return *this;
}

Object& Object::field(std::string_view n, std::uint64_t number) {
    name(n);
    body_ += std::to_string(number);
    return *this;
}

Object& Object::field(std::string_view n, bool value) {
    name(n);
    body_ += value ? "true" : "false";
    return *this;
}

Object& Object::null(std::string_view n) {
    name(n);
    body_ += "null";
    return *this;
}

Object& Object::raw(std::string_view n, std::string_view json) {
    name(n);
    body_ += json;
    return *this;
}

}  // namespace json
