// Units in a row with the command-line writer, in virtual time: --simulate
// --count N --no-wait, with a report and a trace (both to /dev/null, so only
// the program's own memory is measured), on a manual clock with the run loop
// jumping from one due timer to the next. Two soaks: clean units (1000), and
// failing ones (3000, a radio that falls silent at block 3, --keep-going),
// since a failure takes paths a clean write never does. Each prints the
// resident set size and the heap in use as it goes, and the growth per
// thousand units from its first tenth to its end; the target is none.
// About a minute; not part of ctest.
//
//   build/bench/soak_bench
//   build/bench/soak_bench --benchmark_filter=Soak/failing
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/exitStatus.h"
#include "cli/flash.h"
#include "cli/options.h"
#include "platform/tick.h"
#include "platform/timer.h"
#include "seq/engine.h"
#include "seq/states.h"

namespace {

struct NullBuffer final : std::streambuf {
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Bytes the allocator has handed out and not got back, in KiB: growth here
// is memory the program holds, growth of the RSS alone is the allocator's.
long heapInUseKb() { return static_cast<long>(::mallinfo2().uordblks / 1024); }

// Resident set size in KiB, from /proc/self/statm.
long residentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

struct SoakKind {
    const char* name;
    int units;
    std::vector<std::string> args;  // besides --count, --no-wait, the report and the trace
    int status;                     // the run's exit status
};

const SoakKind kKinds[] = {
    {"clean", 1000, {"--simulate"}, cli::kExitOk},
    {"failing", 3000, {"--simulate=silent@block:3", "--keep-going"}, -1},
};

void Soak(benchmark::State& state, const SoakKind& kind) {
    for (auto _ : state) {
        platform::ManualClock clock{1000};
        platform::ScopedClock scoped{clock};
        platform::RunLoop loop;
        // The lines are printed into nothing, so they cost no memory of their own.
        NullBuffer sink;
        std::ostream out(&sink), err(&sink);
        cli::FlashIo io;
        io.out = &out;
        io.err = &err;
        io.loop = &loop;
        io.wallClock = [] { return std::string("2026-12-22T00:00:00.000Z"); };
        const int early = kind.units / 10;
        long rssEarly = 0, rssLate = 0, heapEarly = 0, heapLate = 0;
        int ended = 0;  // units that have ended, written or failed
        io.onTick = [&](cli::RunView& v) {
            if (v.unit - 1 <= ended) return;
            ended = v.unit - 1;
            if (ended == early) {
                rssEarly = residentKb();
                heapEarly = heapInUseKb();
            }
            // The last unit has begun: everything before it has ended.
            if (ended == kind.units - 1) {
                rssLate = residentKb();
                heapLate = heapInUseKb();
            }
            if (ended % (kind.units / 10) == 0)
                std::printf("%s unit %4d: RSS %ld KiB, heap in use %ld KiB\n", kind.name, ended, residentKb(),
                            heapInUseKb());
        };
        std::vector<std::string> args = kind.args;
        for (const char* a : {"--no-wait", "--report", "/dev/null", "--trace", "/dev/null", "--count"}) args.push_back(a);
        args.push_back(std::to_string(kind.units));
        const int status = cli::runFlash(cli::parseArguments(args).options, io);
        if ((kind.status >= 0 && status != kind.status) || (kind.status < 0 && status == cli::kExitOk) ||
            ended + 1 < kind.units || rssLate == 0) {
            state.SkipWithError(("exit status " + std::to_string(status) + ", " + std::to_string(ended) + " units").c_str());
            return;
        }
        const double perThousand = 1000.0 / (kind.units - 1 - early);
        state.counters["units"] = kind.units;
        state.counters["virtual_s"] = (platform::tickCount() - 1000u) / 1000.0;
        state.counters["rss_kb_last"] = static_cast<double>(rssLate);
        state.counters["rss_kb_per_1000_units"] = static_cast<double>(rssLate - rssEarly) * perThousand;
        state.counters["heap_kb_per_1000_units"] = static_cast<double>(heapLate - heapEarly) * perThousand;
        std::printf("%s: after unit %d RSS %ld KiB, heap %ld KiB; after unit %d RSS %ld KiB, heap %ld KiB: "
                    "%.1f KiB RSS and %.1f KiB heap per 1000 units\n",
                    kind.name, early, rssEarly, heapEarly, kind.units - 1, rssLate, heapLate, (rssLate - rssEarly) * perThousand,
                    (heapLate - heapEarly) * perThousand);
    }
}

BENCHMARK_CAPTURE(Soak, clean, kKinds[0])->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Soak, failing, kKinds[1])->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
