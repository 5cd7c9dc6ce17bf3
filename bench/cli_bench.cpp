// Real-time writes of the whole image with the command-line writer:
//   pty:          through a pseudo-terminal into kt6143r-radio, which takes
//                 the bytes in and answers at the wire time of 38400 baud;
//   pty_at_once:  the same, with a heartbeat that never sleeps but looks at
//                 the port again and again: the host that answers each
//                 acknowledgement at once, as far as this machine allows.
//                 Its ratio is the floor that the radio and the machine set;
//   simulate:     into the in-process simulated radio (--simulate), real
//                 clock.
// Each prints the write time, the wire time plus the fixed pauses of the
// sequence, their ratio, the time beyond both per block, and the CPU time of
// this process. The pty cases also print the host's reaction to each
// acknowledgement as the radio measured it, outside the host: from putting
// the 0xFB on the host's line to reading the host's next byte (median, p99).
// About 40 s each; not part of ctest. build/bench/heartbeat_bench measures
// the same write with the program itself, and the idle figures.
//
//   build/bench/cli_bench [--benchmark_filter=pty|pty_at_once|simulate]
#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "writeFigures.h"
#include "cli/flash.h"
#include "cli/options.h"
#include "platform/heartbeat.h"

#ifndef KT_BIN_DIR
#define KT_BIN_DIR ""
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using bench::kFixedPausesMs;

// A wait that never sleeps: it looks at the handles without waiting until
// one is ready, a wake came or the time is up.
class SpinningBackend final : public platform::WaitBackend {
public:
    Result wait(std::span<const platform::NativeHandle> handles, std::optional<std::uint32_t> timeoutMs,
                bool wakeable) override {
        std::vector<pollfd> fds;
        for (platform::NativeHandle h : handles) fds.push_back(pollfd{static_cast<int>(h), POLLIN, 0});
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs.value_or(0));
        Result r;
        for (;;) {
            if (wakeable && woken_.exchange(false)) {
                r.woken = true;
                return r;
            }
            if (!fds.empty() && ::poll(fds.data(), fds.size(), 0) > 0) {
                for (std::size_t i = 0; i < fds.size(); ++i)
                    if (fds[i].revents) r.ready |= std::uint64_t{1} << i;
                return r;
            }
            if (timeoutMs && Clock::now() >= end) {
                r.timedOut = true;
                return r;
            }
        }
    }
    void wake() override { woken_.store(true); }

private:
    std::atomic<bool> woken_{false};
};

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One write; fills the counters and returns false when it did not complete.
bool writeOnce(benchmark::State& state, const std::vector<std::string>& args, const char* what,
               platform::Heartbeat* heartbeat = nullptr) {
    const fs::path report = fs::temp_directory_path() / ("kt-cli-bench-" + std::to_string(getpid()) + ".jsonl");
    fs::remove(report);
    std::vector<std::string> all = args;
    all.push_back("--report=" + report.string());
    all.push_back("-q");
    const cli::ParseResult p = cli::parseArguments(all);
    std::ostringstream out, err;
    cli::FlashIo io;
    io.out = &out;
    io.err = &err;
    io.heartbeat = heartbeat;
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    const int status = cli::runFlash(p.options, io);
    const double wallMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    const double cpu = cpuSeconds() - cpu0;
    std::ifstream in(report);
    std::string line;
    std::getline(in, line);
    fs::remove(report);
    if (status != 0) {
        state.SkipWithError((std::string(what) + ": exit status " + std::to_string(status) + " " + err.str()).c_str());
        return false;
    }
    const double writeMs = static_cast<double>(bench::field(line, "duration_ms"));
    const double bytes = static_cast<double>(bench::field(line, "bytes_sent"));
    const double blocks = static_cast<double>(bench::field(line, "blocks"));
    const double wireMs = bench::wireMs(bytes, blocks);
    state.SetIterationTime(writeMs / 1000.0);
    state.counters["write_s"] = writeMs / 1000.0;
    state.counters["run_s"] = wallMs / 1000.0;
    state.counters["wire+pauses_s"] = (wireMs + kFixedPausesMs) / 1000.0;
    state.counters["ratio"] = writeMs / (wireMs + kFixedPausesMs);
    // What the write took beyond the wire and the pauses, per block.
    state.counters["gap_per_block_ms"] = blocks > 0 ? (writeMs - wireMs - kFixedPausesMs) / blocks : 0;
    state.counters["blocks"] = blocks;
    state.counters["bytes"] = bytes;
    state.counters["cpu_s"] = cpu;
    return true;
}

// The radio's measure of the host, from its report once it has ended.
void reactionCounters(benchmark::State& state, const fs::path& radioReport) {
    std::ifstream in(radioReport);
    std::stringstream s;
    s << in.rdbuf();
    const std::string json = s.str();
    const auto at = json.find("\"host_reaction_us\"");
    if (at == std::string::npos) return;
    state.counters["react_med_ms"] = static_cast<double>(bench::field(json.substr(at), "median")) / 1000.0;
    state.counters["react_p99_ms"] = static_cast<double>(bench::field(json.substr(at), "p99")) / 1000.0;
    state.counters["react_max_ms"] = static_cast<double>(bench::field(json.substr(at), "max")) / 1000.0;
}

void writeOverPty(benchmark::State& state, platform::Heartbeat* heartbeat, const char* what) {
    const fs::path radioBin = fs::path(KT_BIN_DIR) / "kt6143r-radio";
    if (!fs::exists(radioBin)) {
        state.SkipWithError("kt6143r-radio is not built");
        for (auto _ : state) {
        }
        return;
    }
    for (auto _ : state) {
        const fs::path link = fs::temp_directory_path() / ("kt-cli-bench-radio-" + std::to_string(getpid()));
        const fs::path radioReport = link.string() + ".json";
        const pid_t pid = fork();
        if (pid == 0) {
            std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
            quiet = std::freopen("/dev/null", "w", stdout);
            (void)quiet;
            execl(radioBin.c_str(), "kt6143r-radio", "--link", link.c_str(), "--baud-emulation", "--units", "1",
                  "--report", radioReport.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 300 && !fs::exists(link); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const bool ok = writeOnce(state, {"--device", link.string()}, what, heartbeat);
        waitpid(pid, nullptr, 0);  // it ends with its one unit and writes its report
        if (ok) reactionCounters(state, radioReport);
        fs::remove(radioReport);
    }
}

void BM_WriteOverPty(benchmark::State& state) { writeOverPty(state, nullptr, "pty"); }

void BM_WriteOverPtyAtOnce(benchmark::State& state) {
    platform::Heartbeat spinning(std::make_unique<SpinningBackend>());
    writeOverPty(state, &spinning, "pty_at_once");
}

void BM_WriteSimulated(benchmark::State& state) {
    for (auto _ : state) writeOnce(state, {"--simulate"}, "simulate");
}

}  // namespace

BENCHMARK(BM_WriteOverPty)->Name("pty")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_WriteOverPtyAtOnce)->Name("pty_at_once")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_WriteSimulated)->Name("simulate")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
