// Field splitter: any bytes (up to the first zero, as the splitter takes a
// C string) as the held text. For every delimiter set the fields must be
// those of a plain walk over the characters and, put back together with the
// delimiter between them, give the text again; under a single-byte rule and
// under a double-byte rule where a delimiter byte can be a trail byte.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzzerCommon.h"
#include "text/fieldSplitter.h"

namespace {

bool neverLead(std::uint8_t) { return false; }
// Shift-JIS lead bytes.
bool shiftJisLead(std::uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// The fields as a plain walk over the characters sees them: a delimiter is
// a single-byte character whose byte is in `delims`; a lead byte takes the
// next byte with it, even past the end.
std::vector<std::string> modelFields(text::FieldSplitter::LeadBytePredicate isLead, const std::string& text,
                                     const std::string& delims) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        if (isLead(b)) {
            fields.back() += text.substr(i, 2);
            ++i;
        } else if (delims.find(text[i]) != std::string::npos) {
            fields.emplace_back();
        } else {
            fields.back() += text[i];
        }
    }
    return fields;
}

void check(text::FieldSplitter::LeadBytePredicate isLead, const std::string& text) {
    text::FieldSplitter s(isLead);
    s.set(text);
    KT_FUZZ_CHECK(s.text() == text);
    const auto len = static_cast<std::int32_t>(text.size());

    for (const std::string delims : {"@", "+", "+,", ""}) {
        const std::vector<std::string> expected = modelFields(isLead, text, delims);
        const std::int32_t count = s.count(delims);
        KT_FUZZ_CHECK(count >= 1);
        KT_FUZZ_CHECK(static_cast<std::size_t>(count) == expected.size());

        // Each field, and the position find() gives for the delimiter after
        // it, must match the walk; together they tile the text.
        std::int32_t pos = 1;
        for (std::int32_t i = 0; i < count; ++i) {
            const std::string f = s.field(delims, i);
            KT_FUZZ_CHECK(f == expected[static_cast<std::size_t>(i)]);
            pos += static_cast<std::int32_t>(f.size());
            KT_FUZZ_CHECK(s.find(delims, pos) == (i + 1 < count ? pos : len + 1));
            ++pos;
        }
        if (delims.size() == 1) {
            std::string joined = s.field(delims, 0);
            for (std::int32_t i = 1; i < count; ++i) joined += delims + s.field(delims, i);
            KT_FUZZ_CHECK(joined == text);
        }

        KT_FUZZ_CHECK(s.field(delims, count).empty());
        KT_FUZZ_CHECK(s.field(delims, -1) == s.field(delims, 0));
        KT_FUZZ_CHECK(s.find(delims, 0) == s.find(delims, 1));
        KT_FUZZ_CHECK(s.find(delims, len + 5) == len + 5);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), data ? size : 0);
    // Joining every field costs time quadratic in the number of fields; a
    // longer text finds nothing a kilobyte does not.
    const std::string text(input.substr(0, std::min<std::size_t>(input.find('\0'), 1024)));
    check(&neverLead, text);
    check(&shiftJisLead, text);
    // The system's own rule: no property beyond not failing.
    text::FieldSplitter system;
    system.set(text);
    KT_FUZZ_CHECK(system.count("@") >= 1);
    (void)system.field("@", 1);
    return 0;
}
