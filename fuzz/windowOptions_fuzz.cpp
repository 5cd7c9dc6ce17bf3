// The window program's command line: any bytes, cut into words at each line
// feed. Parsing must not crash, must give the same result twice, must say
// why it refuses, and what it accepts must lie in the ranges the window
// relies on; the toolkit's words keep the program name first.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzzerCommon.h"
#include "ui/options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words(1, "kt6143r");
    words.emplace_back();
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            words.emplace_back();
        else
            words.back() += static_cast<char>(data[i]);
    }
    if (size == 0) words.pop_back();

    const ui::ParseResult r = ui::parseOptions(words);
    const ui::ParseResult again = ui::parseOptions(words);
    KT_FUZZ_CHECK(r.error == again.error && r.options.rest == again.options.rest &&
                  r.options.traceFile == again.options.traceFile && r.options.port == again.options.port &&
                  r.options.ports == again.options.ports && r.options.shots.size() == again.options.shots.size());
    if (!r.error.empty()) return 0;
    const ui::Options& o = r.options;
    KT_FUZZ_CHECK(!o.port || (*o.port >= 1 && *o.port <= 256));
    KT_FUZZ_CHECK(o.ports.size() <= 32);
    for (const std::int32_t p : o.ports) KT_FUZZ_CHECK(p >= 1 && p <= 256);
    for (const ui::Shot& s : o.shots) KT_FUZZ_CHECK(!s.file.empty());
    KT_FUZZ_CHECK(!o.rest.empty() && o.rest.front() == "kt6143r");
    return 0;
}
