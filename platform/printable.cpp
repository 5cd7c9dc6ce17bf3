#include "platform/printable.h"

#include <cstddef>
#include <cstdint>

#include "platform/codepage.h"

namespace platform {

namespace {

void escape(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0x0f];
}

bool isContinuation(unsigned char c) { return c >= 0x80 && c <= 0xbf; }

// The length of the well-formed UTF-8 character at text[i] (2 to 4 bytes),
// or 0 when the bytes there are none.
std::size_t utf8Length(std::string_view text, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char c = at(0);
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xbf;  // the allowed range of the second byte
    if (c >= 0xc2 && c <= 0xdf) {
        n = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
        n = 3;
        if (c == 0xe0) low = 0xa0;   // no overlong forms
        if (c == 0xed) high = 0x9f;  // no surrogates
    } else if (c >= 0xf0 && c <= 0xf4) {
        n = 4;
        if (c == 0xf0) low = 0x90;
        if (c == 0xf4) high = 0x8f;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (i + n > text.size()) return 0;
    if (at(1) < low || at(1) > high) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (!isContinuation(at(k))) return 0;
    return n;
}

// Whether the system's code page has double-byte characters; text is then
// in that code page, not in UTF-8.
bool doubleByteCodePage() {
    static const bool any = [] {
        for (int b = 0x80; b <= 0xff; ++b)
            if (isLeadByte(static_cast<std::uint8_t>(b))) return true;
        return false;
    }();
    return any;
}

}  // namespace

std::string printable(std::string_view text, LineBreaks lineBreaks) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            const bool lineBreak =
                c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
            if ((c < 0x20 && !(lineBreak && lineBreaks == LineBreaks::Kept)) || c == 0x7f)
                escape(out, c);
            else
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (doubleByteCodePage()) {
            const auto trail = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
            if (isLeadByte(c) && trail >= 0x40 && trail != 0x7f) {
                out.append(text.substr(i, 2));
                i += 2;
                continue;
            }
        } else if (const std::size_t n = utf8Length(text, i)) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            if (c == 0xc2 && second <= 0x9f) {  // U+0080 to U+009F
                escape(out, c);
                escape(out, second);
            } else {
                out.append(text.substr(i, n));
            }
            i += n;
            continue;
        }
        if (c <= 0x9f)
            escape(out, c);
        else
            out += static_cast<char>(c);
        ++i;
    }
    return out;
}

}  // namespace platform
