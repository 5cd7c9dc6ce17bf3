// Field splitter: any bytes (up to the first zero, as the splitter takes a
// C string) as the held text. For every delimiter set the fields, put back
// together with the delimiters between them, must give the text again, under
// a single-byte rule and under a double-byte rule where a delimiter byte can
// be a trail byte.
#include <algorithm>
#include <string>
#include <string_view>

#include "fuzz/fuzzer_common.h"
#include "text/clsStrCom.h"

namespace {

bool neverLead(std::uint8_t) { return false; }
// Shift-JIS lead bytes.
bool shiftJisLead(std::uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

void check(clsStrCom::LeadBytePredicate isLead, const std::string& text) {
    clsStrCom s(isLead);
    s.set(text);
    KT_FUZZ_CHECK(s.text() == text);
    const auto len = static_cast<std::int32_t>(text.size());

    for (const std::string delims : {"@", "+", "+,", ""}) {
        const std::int32_t count = s.count(delims);
        KT_FUZZ_CHECK(count >= 1);
        KT_FUZZ_CHECK(count <= len + 1);
        if (delims.empty()) KT_FUZZ_CHECK(count == 1);

        // The fields and the delimiter positions that find() reports between
        // them must tile the text exactly.
        std::string joined;
        std::int32_t pos = 1;
        for (std::int32_t i = 0; i < count; ++i) {
            const std::string f = s.field(delims, i);
            KT_FUZZ_CHECK(text.compare(static_cast<std::size_t>(pos - 1), f.size(), f) == 0);
            joined += f;
            pos += static_cast<std::int32_t>(f.size());
            const std::int32_t next = s.find(delims, pos);
            if (i + 1 < count) {
                KT_FUZZ_CHECK(next == pos);
                KT_FUZZ_CHECK(delims.find(text[static_cast<std::size_t>(pos - 1)]) != std::string::npos);
                joined += text[static_cast<std::size_t>(pos - 1)];
                ++pos;
            } else {
                KT_FUZZ_CHECK(next == len + 1);
            }
        }
        KT_FUZZ_CHECK(joined == text);
        if (delims.size() == 1) {
            std::string rejoined = s.field(delims, 0);
            for (std::int32_t i = 1; i < count; ++i) rejoined += delims + s.field(delims, i);
            KT_FUZZ_CHECK(rejoined == text);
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
    clsStrCom system;
    system.set(text);
    KT_FUZZ_CHECK(system.count("@") >= 1);
    (void)system.field("@", 1);
    return 0;
}
