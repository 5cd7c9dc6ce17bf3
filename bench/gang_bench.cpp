// Gangs: many radios written at once by one process.
//
//   build/bench/gang_bench pty [N]      N radios (default 16): kt6143r-radio
//                                       on pseudo-terminals, taking bytes in
//                                       and answering at the wire time of
//                                       38400 baud, written by one
//                                       kt6143r-flash process
//   build/bench/gang_bench virtual [N]  gangs of 2, 4, 8 ... N simulated
//                                       radios (default 32) in virtual time
//
// pty prints, for every port, the write time over the wire time plus the
// sequence's fixed pauses, and the reaction from a block's acknowledgement
// to the first byte of the next block, median and p99, as each radio timed
// it (outside the writer: from the moment the acknowledgement had crossed
// the wire to the host's next byte arriving). Then the writer's CPU over
// the whole run (its own rusage) and its peak RSS. About 45 s.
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
#include "writeFigures.h"

#ifndef KT_BIN_DIR
#define KT_BIN_DIR ""
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int runPty(int ports) {
    const fs::path bin = KT_BIN_DIR;
    if (!fs::exists(bin / "kt6143r-radio") || !fs::exists(bin / "kt6143r-flash")) {
        std::fprintf(stderr, "gang_bench: kt6143r-radio and kt6143r-flash must be built\n");
        return 1;
    }
    const fs::path dir = fs::temp_directory_path() / ("kt-gang-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::vector<pid_t> radios;
    std::vector<fs::path> links, radioReports;
    for (int i = 0; i < ports; ++i) {
        const fs::path link = dir / ("radio" + std::to_string(i + 1));
        const fs::path radioReport = dir / ("radio" + std::to_string(i + 1) + ".json");
        const pid_t pid = fork();
        if (pid == 0) {
            std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
            quiet = std::freopen("/dev/null", "w", stdout);
            (void)quiet;
            execl((bin / "kt6143r-radio").c_str(), "kt6143r-radio", "--link", link.c_str(), "--baud-emulation",
                  "--units", "1", "--report", radioReport.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        radios.push_back(pid);
        for (int t = 0; t < 300 && !fs::exists(link); ++t) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!fs::exists(link)) {
            std::fprintf(stderr, "gang_bench: the radio did not publish %s\n", link.c_str());
            return 1;
        }
        links.push_back(link);
        radioReports.push_back(radioReport);
    }

    const fs::path report = dir / "report.jsonl";
    std::vector<std::string> args = {"kt6143r-flash", "--no-wait", "-q", "--report", report.string()};
    for (const fs::path& l : links) args.insert(args.end(), {"--device", l.string()});
    const auto t0 = Clock::now();
    const pid_t writer = fork();
    if (writer == 0) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::FILE* quiet = std::freopen((dir / "writer.err").c_str(), "w", stderr);
        (void)quiet;
        execv((bin / "kt6143r-flash").c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(writer, &status, 0, &usage);
    const double wallS = std::chrono::duration<double>(Clock::now() - t0).count();
    // Each radio ends by itself after its unit and writes its report.
    for (pid_t p : radios) {
        for (int t = 0; t < 500 && waitpid(p, nullptr, WNOHANG) == 0; ++t)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
    }

    std::ifstream in(report);
    std::map<std::string, std::string> lines;  // by device
    for (std::string l; std::getline(in, l);) {
        const auto at = l.find("\"device\":\"");
        if (at != std::string::npos) lines[l.substr(at + 10, l.find('"', at + 10) - at - 10)] = l;
    }
    const double cpuS = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("%d ports over pseudo-terminals at 38400 baud, one writer process, exit status %d\n", ports,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::printf("%-4s %-12s %8s %10s %7s %7s %9s %9s\n", "port", "device", "blocks", "write_s", "wire+p_s", "ratio",
                "react_med", "react_p99");
    double worstRatio = 0, worstP99 = 0;
    for (int i = 0; i < ports; ++i) {
        const std::string path = links[static_cast<std::size_t>(i)].string();
        const std::string& line = lines[path];
        const double writeMs = static_cast<double>(bench::field(line, "duration_ms"));
        const double blocks = static_cast<double>(bench::field(line, "blocks"));
        const double ideal = bench::wireMs(static_cast<double>(bench::field(line, "bytes_sent")), blocks) +
                             bench::kFixedPausesMs;
        const double ratio = writeMs / ideal;
        std::ifstream rr(radioReports[static_cast<std::size_t>(i)]);
        const std::string radioReport(std::istreambuf_iterator<char>(rr), {});
        const auto at = radioReport.find("\"host_reaction_us\"");
        const std::string reaction = at == std::string::npos ? "" : radioReport.substr(at);
        const double med = static_cast<double>(bench::field(reaction, "median")) / 1000.0;
        const double p99 = static_cast<double>(bench::field(reaction, "p99")) / 1000.0;
        worstRatio = std::max(worstRatio, ratio);
        worstP99 = std::max(worstP99, p99);
        std::printf("%-4d %-12s %8.0f %10.3f %7.3f %7.4f %6.3f ms %6.3f ms%s\n", i + 1,
                    links[static_cast<std::size_t>(i)].filename().c_str(), blocks, writeMs / 1000.0, ideal / 1000.0, ratio, med,
                    p99, line.find("\"result\":\"written\"") == std::string::npos ? "  NOT WRITTEN" : "");
    }
    std::printf("worst ratio %.4f (target <= 1.01), worst reaction p99 %.3f ms (target <= 0.5)\n", worstRatio,
                worstP99);
    std::printf("writer: %.2f s CPU in %.1f s = %.2f%% of one core (target <= 5%%), peak RSS %.1f MB (target <= 10)\n",
                cpuS, wallS, 100.0 * cpuS / wallS, static_cast<double>(usage.ru_maxrss) / 1024.0);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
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
    if (mode == "pty") return runPty(n > 0 ? n : 16);
    if (mode == "virtual") return runVirtual(n > 0 ? n : 32);
    std::fprintf(stderr, "usage: gang_bench pty [N] | virtual [N]\n");
    return 2;
}
