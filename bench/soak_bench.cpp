// A thousand writes in a row with the command-line writer, in virtual time:
// --simulate --count 1000 --no-wait, with a report and a trace (both to
// /dev/null, so only the program's own memory is measured), on a manual
// clock with the run loop jumping from one due timer to the next. Prints the
// resident set size after unit 50 and after unit 1000 and the growth
// between them; the target is none. About half a minute; not part of ctest.
//
//   build/bench/soak_bench
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <streambuf>
#include <string>

#include "cli/exitStatus.h"
#include "cli/flash.h"
#include "cli/options.h"
#include "platform/tick.h"
#include "platform/timer.h"
#include "seq/engine.h"
#include "seq/states.h"

namespace {

constexpr int kUnits = 1000;
constexpr int kEarlyUnit = 50;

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

void Soak(benchmark::State& state) {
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
        long rssEarly = 0, rssLate = 0, heapEarly = 0, heapLate = 0;
        int completed = 0;
        bool inCompleted = false;
        io.onTick = [&](cli::RunView& v) {
            const bool now = v.engine.state() == seq::State::Completed;
            if (now && !inCompleted) {
                ++completed;
                if (completed == kEarlyUnit) {
                    rssEarly = residentKb();
                    heapEarly = heapInUseKb();
                }
                if (completed == kUnits) {
                    rssLate = residentKb();
                    heapLate = heapInUseKb();
                }
                if (completed % 100 == 0)
                    std::printf("unit %4d: RSS %ld KiB, heap in use %ld KiB\n", completed, residentKb(), heapInUseKb());
            }
            inCompleted = now;
        };
        const cli::ParseResult p = cli::parseArguments(
            {"--simulate", "--count", std::to_string(kUnits), "--no-wait", "--report", "/dev/null", "--trace", "/dev/null"});
        const int status = cli::runFlash(p.options, io);
        if (status != cli::kExitOk || completed != kUnits) {
            state.SkipWithError(
                ("exit status " + std::to_string(status) + ", " + std::to_string(completed) + " units").c_str());
            return;
        }
        state.counters["units"] = completed;
        state.counters["virtual_s"] = (platform::tickCount() - 1000u) / 1000.0;
        state.counters["rss_kb_at_50"] = static_cast<double>(rssEarly);
        state.counters["rss_kb_at_1000"] = static_cast<double>(rssLate);
        state.counters["growth_kb"] = static_cast<double>(rssLate - rssEarly);
        state.counters["heap_kb_at_50"] = static_cast<double>(heapEarly);
        state.counters["heap_kb_at_1000"] = static_cast<double>(heapLate);
        std::printf("after unit %d: RSS %ld KiB, heap in use %ld KiB; after unit %d: RSS %ld KiB, heap in use %ld KiB; "
                    "growth %ld KiB RSS, %ld KiB heap\n",
                    kEarlyUnit, rssEarly, heapEarly, kUnits, rssLate, heapLate, rssLate - rssEarly, heapLate - heapEarly);
    }
}
BENCHMARK(Soak)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
