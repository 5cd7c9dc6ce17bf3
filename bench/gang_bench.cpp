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
// to the first byte of the next block, median and p99. The reaction is
// taken outside the writer: a relay thread per port sits between the
// writer's terminal and the radio's, stamps the acknowledgement as it hands
// it on and the next bytes as they come, and mirrors the writer's line
// settings onto the radio's terminal. The relay adds its own hand-over
// (some tens of microseconds each way) to the write time. Then the writer's
// CPU over the whole run (its own rusage, relays not counted) and its peak
// RSS. About 45 s.
//
// virtual prints, for each gang size, the host CPU per engine step (one
// port's step in one tick) of whole writes on a manual clock: it should not
// grow with the number of ports.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

#include "bench/figures.h"
#include "cli/gang.h"
#include "cli/options.h"
#include "platform/tick.h"
#include "platform/timer.h"

#ifndef KT_BIN_DIR
#define KT_BIN_DIR ""
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::kBlockAck;

// One port's relay between the writer's terminal and the radio's.
class Relay {
public:
    bool open(const fs::path& radioLink, std::string& why) {
        int slave = -1;
        if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) {
            why = std::string("openpty: ") + std::strerror(errno);
            return false;
        }
        // Held open, so the writer's closes never hang the master up.
        slaveHold_ = slave;
        slavePath_ = ptsname(master_);
        termios t{};
        tcgetattr(slaveHold_, &t);
        cfmakeraw(&t);
        tcsetattr(slaveHold_, TCSANOW, &t);
        radio_ = ::open(radioLink.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (radio_ < 0) {
            why = "open " + radioLink.string() + ": " + std::strerror(errno);
            return false;
        }
        tcgetattr(radio_, &t);
        cfmakeraw(&t);
        tcsetattr(radio_, TCSANOW, &t);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        thread_ = std::thread([this] { run(); });
        return true;
    }
    ~Relay() {
        quit_ = true;
        if (thread_.joinable()) thread_.join();
        for (int fd : {master_, slaveHold_, radio_})
            if (fd >= 0) ::close(fd);
    }
    const std::string& writerPath() const { return slavePath_; }
    // Microseconds from each acknowledgement handed to the writer to its next bytes.
    std::vector<double> reactions() const { return reactUs_; }

private:
    void mirrorSettings() {
        termios w{};
        if (tcgetattr(master_, &w) != 0) return;
        if (lastKnown_ && cfgetospeed(&w) == cfgetospeed(&last_) && w.c_cflag == last_.c_cflag) return;
        termios r{};
        tcgetattr(radio_, &r);
        cfmakeraw(&r);
        r.c_cflag = w.c_cflag;
        cfsetispeed(&r, cfgetospeed(&w));
        cfsetospeed(&r, cfgetospeed(&w));
        tcsetattr(radio_, TCSANOW, &r);
        last_ = w;
        lastKnown_ = true;
    }
    static void writeAll(int fd, const std::uint8_t* b, ssize_t n) {
        while (n > 0) {
            const ssize_t w = ::write(fd, b, static_cast<std::size_t>(n));
            if (w < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    pollfd p{fd, POLLOUT, 0};
                    poll(&p, 1, 10);
                    continue;
                }
                return;
            }
            b += w;
            n -= w;
        }
    }
    void run() {
        std::uint8_t buf[4096];
        while (!quit_) {
            pollfd fds[2] = {{master_, POLLIN, 0}, {radio_, POLLIN, 0}};
            if (poll(fds, 2, 50) <= 0) continue;
            if (fds[1].revents & POLLIN) {
                const ssize_t n = ::read(radio_, buf, sizeof buf);
                if (n > 0) {
                    writeAll(master_, buf, n);
                    if (std::find(buf, buf + n, kBlockAck) != buf + n) ackAt_ = Clock::now();
                }
            } else if (fds[1].revents & (POLLHUP | POLLERR)) {
                return;  // the radio went away
            }
            if (fds[0].revents & POLLIN) {
                mirrorSettings();  // a new rate applies before the bytes sent at it
                const ssize_t n = ::read(master_, buf, sizeof buf);
                if (n > 0) {
                    if (ackAt_) {
                        reactUs_.push_back(std::chrono::duration<double, std::micro>(Clock::now() - *ackAt_).count());
                        ackAt_.reset();
                    }
                    writeAll(radio_, buf, n);
                }
            }
        }
    }

    int master_ = -1, slaveHold_ = -1, radio_ = -1;
    std::string slavePath_;
    termios last_{};
    bool lastKnown_ = false;
    std::atomic<bool> quit_{false};
    std::optional<Clock::time_point> ackAt_;
    std::vector<double> reactUs_;
    std::thread thread_;
};

int runPty(int ports) {
    const fs::path bin = KT_BIN_DIR;
    if (!fs::exists(bin / "kt6143r-radio") || !fs::exists(bin / "kt6143r-flash")) {
        std::fprintf(stderr, "gang_bench: kt6143r-radio and kt6143r-flash must be built\n");
        return 1;
    }
    const fs::path dir = fs::temp_directory_path() / ("kt-gang-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::vector<pid_t> radios;
    std::vector<std::unique_ptr<Relay>> relays;
    for (int i = 0; i < ports; ++i) {
        const fs::path link = dir / ("radio" + std::to_string(i + 1));
        const pid_t pid = fork();
        if (pid == 0) {
            std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
            quiet = std::freopen("/dev/null", "w", stdout);
            (void)quiet;
            execl((bin / "kt6143r-radio").c_str(), "kt6143r-radio", "--link", link.c_str(), "--baud-emulation",
                  "--units", "1", "--report", "/dev/null", static_cast<char*>(nullptr));
            _exit(127);
        }
        radios.push_back(pid);
        for (int t = 0; t < 300 && !fs::exists(link); ++t) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        relays.push_back(std::make_unique<Relay>());
        std::string why;
        if (!relays.back()->open(link, why)) {
            std::fprintf(stderr, "gang_bench: %s\n", why.c_str());
            return 1;
        }
    }

    const fs::path report = dir / "report.jsonl";
    std::vector<std::string> args = {"kt6143r-flash", "--no-wait", "-q", "--report", report.string()};
    for (const auto& r : relays) args.insert(args.end(), {"--device", r->writerPath()});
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
    std::vector<std::vector<double>> reactions;
    std::vector<std::string> paths;
    for (const auto& r : relays) {
        reactions.push_back(r->reactions());
        paths.push_back(r->writerPath());
    }
    relays.clear();
    for (pid_t p : radios) {
        kill(p, SIGTERM);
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
        const std::string& line = lines[paths[static_cast<std::size_t>(i)]];
        const double writeMs = static_cast<double>(bench::field(line, "duration_ms"));
        const double blocks = static_cast<double>(bench::field(line, "blocks"));
        const double ideal = bench::wireMs(static_cast<double>(bench::field(line, "bytes_sent")), blocks) +
                             bench::kFixedPausesMs;
        const double ratio = writeMs / ideal;
        const auto& r = reactions[static_cast<std::size_t>(i)];
        const double med = bench::percentile(r, 0.5) / 1000.0, p99 = bench::percentile(r, 0.99) / 1000.0;
        worstRatio = std::max(worstRatio, ratio);
        worstP99 = std::max(worstP99, p99);
        std::printf("%-4d %-12s %8.0f %10.3f %7.3f %7.4f %6.3f ms %6.3f ms%s\n", i + 1,
                    paths[static_cast<std::size_t>(i)].c_str(), blocks, writeMs / 1000.0, ideal / 1000.0, ratio, med,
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
    std::printf("whole writes in virtual time, one tick steps every port once\n");
    std::printf("%5s %8s %12s %10s %14s\n", "ports", "ticks", "port_steps", "cpu_ms", "ns_per_step");
    for (int n = 2; n <= maxPorts; n *= 2) {
        platform::ManualClock clock{1000};
        platform::ScopedClock scoped{clock};
        platform::RunLoop loop;
        std::ostringstream out, err;
        cli::FlashIo io;
        io.out = &out;
        io.err = &err;
        io.loop = &loop;
        std::uint64_t ticks = 0;
        cli::GangHooks hooks;
        hooks.onTick = [&](const cli::GangView&) { ++ticks; };
        std::vector<std::string> args = {"--no-wait", "-q"};
        for (int i = 0; i < n; ++i) args.insert(args.end(), {"--device", "sim"});
        const cli::ParseResult p = cli::parseArguments(args);
        const double c0 = threadCpuNs();
        const int status = cli::runGang(p.options, io, hooks);
        const double cpu = threadCpuNs() - c0;
        const double steps = static_cast<double>(ticks) * n;
        std::printf("%5d %8llu %12.0f %10.1f %14.0f%s\n", n, static_cast<unsigned long long>(ticks), steps,
                    cpu / 1e6, cpu / steps, status == 0 ? "" : ("  FAILED " + err.str()).c_str());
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
