// Gangs: many radios written at once by one process.
//
//   build/bench/gang_bench pty [N [PAIRS]]  N radios (default 16):
//                                       kt6143r-radio on pseudo-terminals,
//                                       taking bytes in and answering at the
//                                       wire time of 38400 baud, written by
//                                       the floor host (floorHost) and by
//                                       kt6143r-flash in turn, PAIRS times
//                                       (default 2)
//   build/bench/gang_bench polls [--bin DIR] [N...]
//                                       poll() calls per acknowledgement of
//                                       kt6143r-flash (this build's, or
//                                       DIR's) for gangs of N radios
//                                       (default 1 4 8 16 32; perf stat)
//   build/bench/gang_bench virtual [N]  gangs of 2, 4, 8 ... N simulated
//                                       radios (default 32) in virtual time
//
// pty prints, for each host and pair, the best and worst port's write time
// over the wire time plus the sequence's fixed pauses, the reaction from a
// block's acknowledgement to the first byte of the next block (the worst
// port's median and p99, as each radio timed it, outside the writer), the
// host's CPU over the whole run and its peak RSS, and the machine's load.
// It judges the product's worst port against the floor's worst in the same
// pair (the median over the pairs): the load costs both. About 90 s a pair.
//
// polls judges that the wake-ups per acknowledgement do not grow with the
// gang: about 40 s per size.
//
// virtual prints, for each gang size, the host CPU per engine step (one
// port's step), the wait that comes before it included, of whole writes on
// a manual clock: it should not grow with the number of ports.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/gang.h"
#include "cli/options.h"
#include "platform/tick.h"
#include "platform/timer.h"
#include "hostRun.h"
#include "writeFigures.h"

#ifndef KT_BIN_DIR
#define KT_BIN_DIR ""
#endif
#ifndef KT_BENCH_DIR
#define KT_BENCH_DIR ""
#endif

namespace {

namespace fs = std::filesystem;

// The product's worst port against the floor's worst, in the same run.
constexpr double kGangOverFloor = 1.003;
// Polls per acknowledgement: the largest gang's against the smallest's.
constexpr double kPollsSpread = 1.3;

// A floor gang and the product's, alternating, `pairs` times.
int runPty(int ports, int pairs) {
    const fs::path bin = KT_BIN_DIR;
    const fs::path floorHost = fs::path(KT_BENCH_DIR) / "floorHost";
    for (const fs::path& p : {bin / "kt6143r-radio", bin / "kt6143r-flash", floorHost})
        if (!fs::exists(p)) {
            std::fprintf(stderr, "gang_bench: %s is not built\n", p.c_str());
            return 1;
        }
    const fs::path dir = fs::temp_directory_path() / ("kt-gang-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::printf("%d ports over pseudo-terminals at 38400 baud, one writer process, against the floor host (%s)\n",
                ports, bench::loadText().c_str());
    std::printf("%-8s %-7s %9s %9s %9s %9s %8s %8s\n", "pair", "host", "best", "worst", "react_med", "react_p99",
                "cpu_%", "rss_MB");
    std::vector<double> judged;
    bool failed = false;
    bench::HostSetup setup;
    setup.radio = bin / "kt6143r-radio";
    setup.dir = dir;
    setup.ports = ports;
    for (int pair = 1; pair <= pairs && !failed; ++pair) {
        bench::HostRun runs[2];
        for (int which = 0; which < 2; ++which) {
            setup.host = {which == 0 ? floorHost.string() : (bin / "kt6143r-flash").string()};
            bench::HostRun& r = runs[which];
            r = bench::writeThrough(setup, which == 0 ? "floor" : "product");
            if (!r.ok) {
                std::printf("%-8d %-7s %s\n", pair, which == 0 ? "floor" : "product", r.problem.c_str());
                failed = true;
                break;
            }
            double best = r.ports.front().ratio, meds = 0;
            for (const bench::PortFigures& f : r.ports) {
                best = std::min(best, f.ratio);
                meds = std::max(meds, f.reactMedianMs);
            }
            std::printf("%-8d %-7s %9.4f %9.4f %6.3f ms %6.3f ms %8.2f %8.1f  %s\n", pair,
                        which == 0 ? "floor" : "product", best, r.worstRatio(), meds, r.worstReactP99Ms(),
                        100.0 * r.cpuS / r.wallS, r.maxRssMb, bench::loadText().c_str());
        }
        if (failed) break;
        judged.push_back(runs[1].worstRatio() / runs[0].worstRatio());
        std::printf("%-8d worst port / floor's worst %.4f\n", pair, judged.back());
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (failed) return 1;
    const double m = bench::median(judged);
    std::printf("median of %zu pairs: worst port / floor's worst %.4f (target <= %.3f: %s)\n", judged.size(), m,
                kGangOverFloor, m <= kGangOverFloor ? "meets" : "MISSES");
    return 0;
}

// Wake-ups per acknowledgement: the writer's poll() calls over a whole
// write, per block acknowledged on all ports, for gangs of each size. A
// byte on one port must wake the wait once and cost no other port a look,
// so the figure stays flat as the gang grows.
int runPolls(const std::vector<int>& sizes, const fs::path& writerBin) {
    const fs::path bin = KT_BIN_DIR;
    const fs::path dir = fs::temp_directory_path() / ("kt-gang-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::printf("poll() calls of kt6143r-flash per acknowledgement, radios at 38400 baud (perf stat; %s)\n",
                bench::loadText().c_str());
    std::printf("%5s %10s %8s %10s\n", "ports", "polls", "acks", "per_ack");
    bench::HostSetup setup;
    setup.radio = bin / "kt6143r-radio";
    setup.dir = dir;
    setup.host = {(writerBin / "kt6143r-flash").string()};
    setup.countPolls = true;
    std::vector<double> perAck;
    int status = 0;
    for (int n : sizes) {
        setup.ports = n;
        const bench::HostRun r = bench::writeThrough(setup, "polls" + std::to_string(n));
        double acks = 0;
        for (const bench::PortFigures& f : r.ports) acks += f.blocks;
        if (!r.ok || !r.polls || acks == 0) {
            std::printf("%5d %s%s\n", n, r.problem.c_str(), r.polls ? "" : " (no count: is perf there?)");
            status = 1;
            continue;
        }
        perAck.push_back(*r.polls / acks);
        std::printf("%5d %10.0f %8.0f %10.2f  %s\n", n, *r.polls, acks, perAck.back(), bench::loadText().c_str());
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (perAck.size() > 1) {
        const auto [lo, hi] = std::minmax_element(perAck.begin(), perAck.end());
        std::printf("largest / smallest per acknowledgement %.2f (target <= %.2f: %s)\n", *hi / *lo, kPollsSpread,
                    *hi / *lo <= kPollsSpread ? "meets" : "MISSES");
    }
    return status;
}

double threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

int runVirtual(int maxPorts) {
    std::printf("whole writes in virtual time: waits of the heartbeat, steps of the ports, CPU per step\n");
    std::printf("%5s %8s %12s %10s %14s\n", "ports", "waits", "port_steps", "cpu_ms", "ns_per_step");
    for (int n = 2; n <= maxPorts; n *= 2) {
        platform::ManualClock clock{1000};
        platform::ScopedClock scoped{clock};
        platform::RunLoop loop;
        std::ostringstream out, err;
        cli::FlashIo io;
        io.out = &out;
        io.err = &err;
        io.loop = &loop;
        std::uint64_t ticks = 0, steps = 0;
        cli::GangHooks hooks;
        hooks.onTick = [&](const cli::GangView& v) {
            ++ticks;
            steps = v.steps;
        };
        std::vector<std::string> args = {"--no-wait", "-q"};
        for (int i = 0; i < n; ++i) args.insert(args.end(), {"--device", "sim"});
        const cli::ParseResult p = cli::parseArguments(args);
        const double c0 = threadCpuNs();
        const int status = cli::runGang(p.options, io, hooks);
        const double cpu = threadCpuNs() - c0;
        std::printf("%5d %8llu %12llu %10.1f %14.0f%s\n", n, static_cast<unsigned long long>(ticks),
                    static_cast<unsigned long long>(steps), cpu / 1e6, cpu / static_cast<double>(steps), status == 0 ? "" : ("  FAILED " + err.str()).c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const int n = argc > 2 ? std::atoi(argv[2]) : 0;
    if (mode == "pty") return runPty(n > 0 ? n : 16, argc > 3 ? std::max(1, std::atoi(argv[3])) : 2);
    if (mode == "polls") {
        std::vector<int> sizes;
        fs::path writerBin = KT_BIN_DIR;
        for (int i = 2; i < argc; ++i) {
            if (std::string(argv[i]) == "--bin" && i + 1 < argc)
                writerBin = argv[++i];
            else
                sizes.push_back(std::atoi(argv[i]));
        }
        if (sizes.empty()) sizes = {1, 4, 8, 16, 32};
        return runPolls(sizes, writerBin);
    }
    if (mode == "virtual") return runVirtual(n > 0 ? n : 32);
    std::fprintf(stderr, "usage: gang_bench pty [N [PAIRS]] | polls [--bin DIR] [N...] | virtual [N]\n");
    return 2;
}
