// The command-line writer's arguments: any bytes, cut into words at each
// line feed, as the command line. Parsing must not crash, must give the same
// result twice (it keeps no state between runs), must explain every refusal,
// and whatever it accepts must lie in the ranges the run relies on.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.h"
#include "fuzz/fuzzerCommon.h"

namespace {

bool same(const cli::ParseResult& a, const cli::ParseResult& b) {
    const cli::Options& x = a.options;
    const cli::Options& y = b.options;
    return a.action == b.action && a.error == b.error && x.port == y.port && x.device == y.device &&
           x.simulate == y.simulate && x.faults == y.faults && x.count == y.count && x.noWait == y.noWait &&
           x.keepGoing == y.keepGoing && x.timeoutSeconds == y.timeoutSeconds && x.traceFile == y.traceFile &&
           x.reportFile == y.reportFile && x.verbosity == y.verbosity;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            words.emplace_back();
        else
            words.back() += static_cast<char>(data[i]);
    }
    if (size == 0) words.clear();

    const cli::ParseResult r = cli::parseArguments(words);
    KT_FUZZ_CHECK(same(r, cli::parseArguments(words)));
    if (r.action == cli::Action::UsageError) {
        KT_FUZZ_CHECK(!r.error.empty());
        return 0;
    }
    const cli::Options& o = r.options;
    KT_FUZZ_CHECK(!o.port || (*o.port >= cli::kPortMin && *o.port <= cli::kPortMax));
    KT_FUZZ_CHECK(o.count >= 1 && o.count <= cli::kCountMax);
    KT_FUZZ_CHECK(o.timeoutSeconds <= static_cast<std::uint32_t>(cli::kTimeoutMaxSeconds));
    if (r.action == cli::Action::Run || r.action == cli::Action::ListPorts)
        KT_FUZZ_CHECK(!(o.simulate && !o.device.empty()));
    return 0;
}
