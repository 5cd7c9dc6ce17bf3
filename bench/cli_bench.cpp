// Real-time writes of the whole image with the command-line writer:
//   pty:       through a pseudo-terminal into kt6143r-radio, which takes the
//              bytes in and answers at the wire time of 38400 baud;
//   simulate:  into the in-process simulated radio (--simulate), real clock.
// Each prints the write time, the wire time plus the fixed pauses of the
// sequence, their ratio, the host's reaction per block (acknowledgement
// read to the next block's first byte handed to the device: median and
// p99; measured at the device, so the wait of a byte for the engine's next
// 1 ms step is not in it, but is in the gap per block, the time beyond wire
// and pauses divided by the blocks) and the CPU time of this process.
// About 40 s each; not part of ctest.
//
//   build/bench/cli_bench [--benchmark_filter=pty|simulate]
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "cli/flash.h"
#include "cli/options.h"
#include "platform/forwarding_device.h"

#ifndef KT_BIN_DIR
#define KT_BIN_DIR ""
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kBaud = 38400.0;
constexpr double kBitsPerByte = 10.0;
// The sequence's own waits: two 100 ms drains, the 100 ms before the rate
// change and the 1000 ms before the first block.
constexpr double kFixedPausesMs = 100 + 100 + 100 + 1000;
constexpr std::uint8_t kBlockAck = 0xFB;

// Times every acknowledgement read and the first write after it.
struct Reactions {
    std::vector<double> us;
    std::optional<Clock::time_point> ackAt;
};

class TimingDevice final : public platform::ForwardingDevice {
public:
    TimingDevice(std::unique_ptr<platform::SerialDevice> inner, Reactions& r)
        : ForwardingDevice(std::move(inner)), r_(r) {}
    platform::SerialStatus read(std::uint8_t* b, std::size_t n, std::size_t& got) override {
        platform::SerialStatus s = ForwardingDevice::read(b, n, got);
        for (std::size_t i = 0; i < got; ++i)
            if (b[i] == kBlockAck) r_.ackAt = Clock::now();
        return s;
    }
    platform::SerialStatus write(const std::uint8_t* b, std::size_t n, std::size_t& w) override {
        if (r_.ackAt && n > 0) {
            r_.us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - *r_.ackAt).count());
            r_.ackAt.reset();
        }
        return ForwardingDevice::write(b, n, w);
    }

private:
    Reactions& r_;
};

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

std::uint64_t field(const std::string& json, const std::string& name) {
    const auto at = json.find("\"" + name + "\":");
    if (at == std::string::npos) return 0;
    return std::stoull(json.substr(at + name.size() + 3));
}

// One write; fills the counters and returns false when it did not complete.
bool writeOnce(benchmark::State& state, const std::vector<std::string>& args, const char* what) {
    const fs::path report = fs::temp_directory_path() / ("kt-cli-bench-" + std::to_string(getpid()) + ".jsonl");
    fs::remove(report);
    std::vector<std::string> all = args;
    all.push_back("--report=" + report.string());
    all.push_back("-q");
    const cli::ParseResult p = cli::parseArguments(all);
    Reactions reactions;
    std::ostringstream out, err;
    cli::FlashIo io;
    io.out = &out;
    io.err = &err;
    io.decorateDevice = [&](std::unique_ptr<platform::SerialDevice> d) -> std::unique_ptr<platform::SerialDevice> {
        return std::make_unique<TimingDevice>(std::move(d), reactions);
    };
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
    const double writeMs = static_cast<double>(field(line, "duration_ms"));
    const double bytes = static_cast<double>(field(line, "bytes_sent"));
    const double blocks = static_cast<double>(field(line, "blocks"));
    // Host to radio, plus one reply byte for each block and the handful of
    // handshake replies the other way.
    const double wireMs = (bytes + blocks + 10) * kBitsPerByte / kBaud * 1000.0;
    state.SetIterationTime(writeMs / 1000.0);
    state.counters["write_s"] = writeMs / 1000.0;
    state.counters["run_s"] = wallMs / 1000.0;
    state.counters["wire+pauses_s"] = (wireMs + kFixedPausesMs) / 1000.0;
    state.counters["ratio"] = writeMs / (wireMs + kFixedPausesMs);
    // What the write took beyond the wire and the pauses, per block: the
    // host's reaction including the wait for its next 1 ms step.
    state.counters["gap_per_block_ms"] = blocks > 0 ? (writeMs - wireMs - kFixedPausesMs) / blocks : 0;
    state.counters["react_med_ms"] = percentile(reactions.us, 0.5) / 1000.0;
    state.counters["react_p99_ms"] = percentile(reactions.us, 0.99) / 1000.0;
    state.counters["blocks"] = blocks;
    state.counters["bytes"] = bytes;
    state.counters["cpu_s"] = cpu;
    return true;
}

void BM_WriteOverPty(benchmark::State& state) {
    const fs::path radioBin = fs::path(KT_BIN_DIR) / "kt6143r-radio";
    if (!fs::exists(radioBin)) {
        state.SkipWithError("kt6143r-radio is not built");
        for (auto _ : state) {
        }
        return;
    }
    for (auto _ : state) {
        const fs::path link = fs::temp_directory_path() / ("kt-cli-bench-radio-" + std::to_string(getpid()));
        const pid_t pid = fork();
        if (pid == 0) {
            std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
            quiet = std::freopen("/dev/null", "w", stdout);
            (void)quiet;
            execl(radioBin.c_str(), "kt6143r-radio", "--link", link.c_str(), "--baud-emulation", "--units", "1",
                  "--report", "/dev/null", static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 300 && !fs::exists(link); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        writeOnce(state, {"--device", link.string()}, "pty");
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

void BM_WriteSimulated(benchmark::State& state) {
    for (auto _ : state) writeOnce(state, {"--simulate"}, "simulate");
}

}  // namespace

BENCHMARK(BM_WriteOverPty)->Name("pty")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_WriteSimulated)->Name("simulate")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
