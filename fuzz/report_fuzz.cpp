// The report line: any bytes in every text field and any numbers, as a
// device path, a [Ports] value or a system's reason may hold them. The line
// must stay one line without a control byte (those are escaped; valid UTF-8
// stays as it is), start and end as one JSON object, and carry each field
// once.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "cli/report.h"
#include "fuzz/fuzzerCommon.h"

namespace {

// Takes the next text (up to a NUL byte) or number from the input.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::string text() {
        std::string s;
        while (size > 0) {
            const char c = static_cast<char>(*data++);
            --size;
            if (c == '\0') break;
            s += c;
        }
        return s;
    }
    std::int32_t number() {
        std::int32_t n = 0;
        const std::size_t k = size < sizeof n ? size : sizeof n;
        std::memcpy(&n, data, k);
        data += k;
        size -= k;
        return n;
    }
};

int count(const std::string& line, const std::string& part) {
    int n = 0;
    for (std::size_t at = line.find(part); at != std::string::npos; at = line.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    cli::UnitReport r;
    r.unit = in.number();
    r.result = in.text();
    r.errorCode = in.number();
    r.port = in.number();
    r.device = in.text();
    r.start = in.text();
    r.end = in.text();
    r.blocks = in.number();
    r.cause = in.text();
    if (in.number() & 1) r.state = in.number();
    r.stateName = in.text();
    if (in.number() & 1) r.osError = in.number();
    r.osReason = in.text();
    r.reason = in.text();
    r.portName = in.text();
    r.round = in.number();
    r.note = in.text();

    const std::string line = cli::reportLine(r);
    KT_FUZZ_CHECK(line.size() >= 2 && line.front() == '{' && line.back() == '}');
    for (const char c : line) KT_FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20);
    KT_FUZZ_CHECK(line == cli::reportLine(r));
    // Quotes inside values are escaped, so a field's name appears once.
    KT_FUZZ_CHECK(count(line, "\"device\":") == 1);
    KT_FUZZ_CHECK(count(line, "\"reason\":") == 1);
    KT_FUZZ_CHECK(count(line, "\"note\":") == (r.note.empty() ? 0 : 1));
    return 0;
}
