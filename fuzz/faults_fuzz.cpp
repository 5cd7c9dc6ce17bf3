// The simulated radio's fault rows: any bytes as the text of --simulate=,
// [Ports]-free. A text that parses must write back as rows that parse to the
// same rows again; one that does not must say why and leave the rows it was
// given as they were.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzzerCommon.h"
#include "sim/faults.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    sim::Faults before;
    std::string error;
    KT_FUZZ_CHECK(sim::parseFaults("silent@block:3", before, error));
    sim::Faults parsed = before;
    if (!sim::parseFaults(text, parsed, error)) {
        KT_FUZZ_CHECK(!error.empty());
        KT_FUZZ_CHECK(parsed.text() == before.text());
        return 0;
    }
    const std::string written = parsed.text();
    sim::Faults again;
    std::string why;
    KT_FUZZ_CHECK(sim::parseFaults(written, again, why));
    KT_FUZZ_CHECK(again.text() == written);
    KT_FUZZ_CHECK(again.rows.size() == parsed.rows.size());
    return 0;
}
