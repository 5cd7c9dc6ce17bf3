// The heartbeat's figures, measured from outside the programs:
//   write     kt6143r-flash writes the whole image through a pseudo-terminal
//             into kt6143r-radio, which takes the bytes in and answers at
//             the wire time of 38400 baud, and so does the floor host
//             (floorHost: the same run over a heartbeat that never sleeps),
//             in turn, --pairs times. Prints write / (wire + pauses) from
//             each host's report, and the host's reaction to each
//             acknowledgement as the radio saw it: from putting the 0xFB on
//             the host's line to reading the host's next byte (median,
//             p99); judges the product's ratio over the floor's in the same
//             pair, since the machine's load costs both.
//   window    kt6143r --simulate on the offscreen platform, resting in
//             Ready: CPU and wake-ups per second over the sample.
//   cli       kt6143r-flash --count 2 waiting for Enter before the second
//             radio: CPU and wake-ups per second over the sample.
//   gangwindow  the window's gang form: kt6143r --port 1-N (--ports N,
//             default 4) writes N kt6143r-radio at 38400 baud on
//             pseudo-terminals (each answering at the wire time), against a
//             lone kt6143r-flash writing one, in turn, --pairs times; then
//             the gang form resting in Ready (--simulate). Judges the worst
//             port against the lone write by the radios' own figures (unit
//             time over wire time and pauses), and the gang window's CPU
//             over its write as a share of a core.
// CPU is the time all threads spent on a CPU (/proc/PID/task/*/schedstat);
// a wake-up is a voluntary context switch of any thread (each sleep that
// ends). Not part of ctest: about 80 s a pair for the write and the sample
// time (20 s) for each idle figure.
//
//   build/bench/heartbeat_bench [--bin DIR] [--radio PROGRAM] [--seconds N] [--pairs N] [--ports N]
//                               [--display] [write] [window] [cli] [gangwindow]
// --bin picks the programs to measure (another build's bin/, to compare);
// the radio is this build's unless --radio names another. --display runs
// the window on the display it is given instead of offscreen, e.g.
//   xvfb-run -a build/bench/heartbeat_bench --display window
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
using SteadyClock = std::chrono::steady_clock;

using bench::kFixedPausesMs;

// The write figures are judged against the floor host in the same run, the
// idle ones absolutely: at rest nothing but the program itself counts.
struct Targets {
    static constexpr double writeOverFloor = 1.002;
    static constexpr double windowCpuPercent = 0.3;
    static constexpr double windowWakeupsPerSecond = 5;
    static constexpr double cliCpuPercent = 0.1;
    // The gang window's worst port against a lone kt6143r-flash in the same pair.
    static constexpr double gangWindowOverLone = 1.003;
    static constexpr double gangWindowCpuPercent = 3;  // of a core, during the gang's write
};

using bench::number;
using bench::slurp;
using bench::Spawn;
using bench::spawn;
using bench::stop;
using bench::waitFor;

// What all threads of a process have used so far.
struct Usage {
    double cpuNs = 0;
    std::uint64_t voluntary = 0;
    std::uint64_t involuntary = 0;
};

Usage usageOf(pid_t pid) {
    Usage u;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream sched(task.path() / "schedstat");
        double onCpu = 0;
        if (sched >> onCpu) u.cpuNs += onCpu;
        std::istringstream status(slurp(task.path() / "status"));
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                u.voluntary += std::stoull(line.substr(line.find(':') + 1));
            else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                u.involuntary += std::stoull(line.substr(line.find(':') + 1));
        }
    }
    return u;
}

struct Idle {
    double cpuPercent = 0;
    double wakeupsPerSecond = 0;
    double preemptionsPerSecond = 0;
    int threads = 0;
};

Idle sampleIdle(pid_t pid, double seconds) {
    const Usage a = usageOf(pid);
    const auto t0 = SteadyClock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const Usage b = usageOf(pid);
    const double wall = std::chrono::duration<double>(SteadyClock::now() - t0).count();
    Idle r;
    r.cpuPercent = (b.cpuNs - a.cpuNs) / 1e9 / wall * 100.0;
    r.wakeupsPerSecond = static_cast<double>(b.voluntary - a.voluntary) / wall;
    r.preemptionsPerSecond = static_cast<double>(b.involuntary - a.involuntary) / wall;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec); it != fs::directory_iterator();
         ++it)
        ++r.threads;
    return r;
}

const char* verdict(bool ok) { return ok ? "meets" : "MISSES"; }

struct Context {
    fs::path bin;
    fs::path radio;
    fs::path dir;
    double seconds = 20;
    bool display = false;  // the window on $DISPLAY, not offscreen
    fs::path benchDir;     // where floorHost is
    int pairs = 2;         // floor and product runs of each write figure
    int gangPorts = 4;     // the gang window's ports
};

// A radio on a pseudo-terminal at dir/name; false when it did not publish.
bool startRadio(const Context& c, const std::string& name, std::vector<std::string> extra, pid_t& pid) {
    Spawn s;
    s.args = {c.radio.string(), "--link", (c.dir / name).string()};
    s.args.insert(s.args.end(), extra.begin(), extra.end());
    pid = spawn(s);
    return waitFor([&] { return fs::exists(c.dir / name); }, 5);
}

// The floor host and kt6143r-flash in turn, `pairs` times, each writing the
// whole image into its own radio over a pseudo-terminal; judged by the
// product's ratio over the floor's in the same pair.
void benchWrite(const Context& c) {
    std::printf("write: kt6143r-flash through a pseudo-terminal into kt6143r-radio at 38400 baud, against the floor "
                "host, %d pairs\n", c.pairs);
    bench::HostSetup setup;
    setup.radio = c.radio;
    setup.dir = c.dir;
    std::vector<double> ratios, reactions;
    for (int pair = 1; pair <= c.pairs; ++pair) {
        bench::HostRun runs[2];
        for (int which = 0; which < 2; ++which) {
            const char* name = which == 0 ? "floor" : "product";
            setup.host = {which == 0 ? (c.benchDir / "floorHost").string() : (c.bin / "kt6143r-flash").string()};
            runs[which] = bench::writeThrough(setup, std::string("write-") + name);
            const bench::HostRun& r = runs[which];
            if (!r.ok) {
                std::printf("  %d %-7s %s\n", pair, name, r.problem.c_str());
                return;
            }
            const bench::PortFigures& f = r.ports.front();
            std::printf("  %d %-7s write %.3f s, ratio %.4f, reaction median %.3f ms, p99 %.3f ms, ack_latency_ms %.1f, "
                        "CPU %.2f s (%s)\n",
                        pair, name, f.writeMs / 1000, f.ratio, f.reactMedianMs, f.reactP99Ms, f.ackLatencyMs.value_or(-1),
                        r.cpuS, bench::loadText().c_str());
        }
        ratios.push_back(runs[1].ports.front().ratio / runs[0].ports.front().ratio);
        reactions.push_back(runs[1].ports.front().reactMedianMs - runs[0].ports.front().reactMedianMs);
        std::printf("  %d product / floor %.4f, reaction median %+.3f ms beyond the floor's\n", pair, ratios.back(),
                    reactions.back());
    }
    const double m = bench::median(ratios);
    std::printf("  median product / floor %.4f (target <= %.3f: %s), reaction beyond the floor's %+.3f ms (median)\n", m,
                Targets::writeOverFloor, verdict(m <= Targets::writeOverFloor), bench::median(reactions));
}

void benchWindow(const Context& c) {
    std::printf("window: kt6143r --simulate resting in Ready (%s), %.0f s\n",
                c.display ? "on the display" : "offscreen", c.seconds);
    // A private copy: its settings file and single-instance marker are its own.
    const fs::path home = c.dir / "window";
    fs::create_directories(home / "runtime");
    fs::create_directories(home / "config");
    fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    const fs::path exe = home / "kt6143r";
    std::error_code ec;
    fs::copy_file(c.bin / "kt6143r", exe, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        std::printf("  no window program: %s\n", ec.message().c_str());
        return;
    }
    Spawn s;
    s.args = {exe.string(), "--simulate", "--shot", "7:" + (home / "ready.png").string()};
    s.env = {{"XDG_RUNTIME_DIR", (home / "runtime").string()}, {"XDG_CONFIG_HOME", (home / "config").string()}};
    if (!c.display) s.env["QT_QPA_PLATFORM"] = "offscreen";
    const pid_t pid = spawn(s);
    if (!waitFor([&] { return fs::exists(home / "ready.png"); }, 30)) {
        std::printf("  the window did not reach Ready\n");
        stop(pid, SIGKILL);
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the shot written, nothing left to do
    const Idle r = sampleIdle(pid, c.seconds);
    stop(pid);
    std::printf("  CPU %.3f %% of a core (target <= %.1f: %s), %.1f wake-ups/s (target <= %.0f: %s), %.1f "
                "preemptions/s, %d threads\n",
                r.cpuPercent, Targets::windowCpuPercent, verdict(r.cpuPercent <= Targets::windowCpuPercent),
                r.wakeupsPerSecond, Targets::windowWakeupsPerSecond,
                verdict(r.wakeupsPerSecond <= Targets::windowWakeupsPerSecond), r.preemptionsPerSecond, r.threads);
}

void benchCli(const Context& c) {
    std::printf("cli: kt6143r-flash --count 2 waiting for Enter before the second radio, %.0f s\n", c.seconds);
    pid_t radio = -1;
    if (!startRadio(c, "radio-cli", {"--units", "2", "--report", (c.dir / "radio-cli.txt").string()}, radio)) {
        std::printf("  the radio did not start\n");
        stop(radio);
        return;
    }
    int input[2], messages[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(messages, O_CLOEXEC) != 0) return;
    Spawn s;
    s.args = {(c.bin / "kt6143r-flash").string(), "--device", (c.dir / "radio-cli").string(), "--count", "2"};
    s.in = input[0];
    s.err = messages[1];
    const pid_t pid = spawn(s);
    close(input[0]);
    close(messages[1]);
    fcntl(messages[0], F_SETFL, O_NONBLOCK);
    std::string said;
    const bool prompted = waitFor(
        [&] {
            char buf[512];
            for (ssize_t n; (n = read(messages[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
            return said.find("press Enter") != std::string::npos;
        },
        60);
    if (!prompted) {
        std::printf("  no prompt for the second radio: %s\n", said.c_str());
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const Idle r = sampleIdle(pid, c.seconds);
        std::printf("  CPU %.3f %% of a core (target <= %.1f: %s), %.1f wake-ups/s, %.1f preemptions/s\n",
                    r.cpuPercent, Targets::cliCpuPercent, verdict(r.cpuPercent <= Targets::cliCpuPercent),
                    r.wakeupsPerSecond, r.preemptionsPerSecond);
    }
    close(input[1]);  // end of input: the writer stops
    int status = 0;
    waitpid(pid, &status, 0);
    close(messages[0]);
    stop(radio);
}

// A private copy of the window, its settings mapping COM 1..n to radios on
// pseudo-terminals; runs it to the end of one unattended write on every
// port. The time from start to end, its CPU and each radio's figures.
struct WindowWrite {
    double seconds = 0;
    double cpuSeconds = 0;
    double maxRssMb = 0;
    bool ok = false;
    std::string problem;
    std::vector<bench::PortFigures> ports;
    double worstRadioRatio() const {
        double w = 0;
        for (const auto& p : ports) w = std::max(w, p.radioRatio);
        return w;
    }
};

WindowWrite windowWrite(const Context& c, int ports) {
    WindowWrite w;
    const fs::path home = c.dir / ("gang" + std::to_string(ports));
    fs::create_directories(home / "runtime");
    fs::create_directories(home / "config");
    fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    const fs::path exe = home / "kt6143r";
    std::error_code ec;
    fs::copy_file(c.bin / "kt6143r", exe, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        w.problem = "no window program: " + ec.message();
        return w;
    }
    std::vector<pid_t> radios;
    std::vector<fs::path> reports;
    std::string ini = "[Global]\nComPort=1\n[Ports]\n";
    for (int i = 1; i <= ports; ++i) {
        const std::string name = "gang" + std::to_string(ports) + "-radio" + std::to_string(i);
        const fs::path report = c.dir / (name + ".json");
        fs::remove(c.dir / name);
        fs::remove(report);
        pid_t r = -1;
        if (!startRadio(c, name, {"--baud-emulation", "--units", "1", "--report", report.string()}, r)) {
            w.problem = "the radio did not start";
            stop(r);
            for (pid_t q : radios) stop(q);
            return w;
        }
        radios.push_back(r);
        reports.push_back(report);
        ini += "COM" + std::to_string(i) + "=" + (c.dir / name).string() + "\n";
    }
    std::ofstream(home / "kt6143r.INI") << ini;
    Spawn s;
    s.args = {exe.string(), "--port", ports == 1 ? "1" : "1-" + std::to_string(ports), "--auto-start", "--quit-when",
              "39"};
    s.env = {{"XDG_RUNTIME_DIR", (home / "runtime").string()}, {"XDG_CONFIG_HOME", (home / "config").string()}};
    if (!c.display) s.env["QT_QPA_PLATFORM"] = "offscreen";
    const auto t0 = SteadyClock::now();
    const pid_t pid = spawn(s);
    rusage ru{};
    const std::optional<int> status = bench::reap(pid, 240, &ru);
    w.seconds = std::chrono::duration<double>(SteadyClock::now() - t0).count();
    w.cpuSeconds = bench::cpuSeconds(ru);
    w.maxRssMb = static_cast<double>(ru.ru_maxrss) / 1024.0;
    w.ok = status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    if (!w.ok) w.problem = status ? "the window ended with a failure" : "the window did not end within 240 s";
    for (std::size_t i = 0; i < radios.size(); ++i) {
        const std::optional<int> rs = bench::reap(radios[i], 10);
        bench::PortFigures f;
        const std::string json = slurp(reports[i]);
        f.written = rs && WIFEXITED(*rs) && WEXITSTATUS(*rs) == 0 && json.find("\"completed\": true") != std::string::npos;
        bench::readRadioReport(json, f);
        if (!f.written && w.ok) {
            w.ok = false;
            w.problem = "a radio was not written";
        }
        w.ports.push_back(f);
    }
    return w;
}

// The gang form writing --ports radios, against a lone kt6143r-flash writing
// one in the same pair; both judged by the radios' own figures (each unit's
// time over its wire time and pauses), so neither program's report is
// needed. Then the gang form at rest.
void benchGangWindow(const Context& c) {
    std::printf("gangwindow: kt6143r --port 1-%d into %d radios at 38400 baud, against a lone kt6143r-flash, %d pairs "
                "(%s)\n",
                c.gangPorts, c.gangPorts, c.pairs, c.display ? "on the display" : "offscreen");
    bench::HostSetup lone;
    lone.radio = c.radio;
    lone.dir = c.dir;
    lone.host = {(c.bin / "kt6143r-flash").string()};
    std::vector<double> worstOverLone, cpuPercents;
    for (int pair = 1; pair <= c.pairs; ++pair) {
        const bench::HostRun cli = bench::writeThrough(lone, "lone");
        if (!cli.ok) {
            std::printf("  %d lone kt6143r-flash: %s\n", pair, cli.problem.c_str());
            return;
        }
        const double loneRatio = cli.ports.front().radioRatio;
        std::printf("  %d lone kt6143r-flash: radio's ratio %.4f, reaction median %.3f ms (%s)\n", pair, loneRatio,
                    cli.ports.front().reactMedianMs, bench::loadText().c_str());
        const WindowWrite gang = windowWrite(c, c.gangPorts);
        if (!gang.ok) {
            std::printf("  %d gang window: %s\n", pair, gang.problem.c_str());
            return;
        }
        double best = gang.ports.front().radioRatio, react = 0;
        for (const auto& f : gang.ports) {
            best = std::min(best, f.radioRatio);
            react = std::max(react, f.reactMedianMs);
        }
        const double cpu = gang.cpuSeconds / gang.seconds * 100;
        worstOverLone.push_back(gang.worstRadioRatio() / loneRatio);
        cpuPercents.push_back(cpu);
        std::printf("  %d gang window: radios' ratios %.4f .. %.4f, worst reaction median %.3f ms; CPU %.2f s in %.1f s "
                    "= %.2f %% of a core, peak RSS %.1f MB (%s)\n",
                    pair, best, gang.worstRadioRatio(), react, gang.cpuSeconds, gang.seconds, cpu, gang.maxRssMb,
                    bench::loadText().c_str());
        std::printf("  %d worst port / lone %.4f\n", pair, worstOverLone.back());
    }
    const double m = bench::median(worstOverLone), cpu = bench::median(cpuPercents);
    std::printf("  median worst port / lone %.4f (target <= %.3f: %s), CPU %.2f %% of a core (target <= %.0f: %s)\n", m,
                Targets::gangWindowOverLone, verdict(m <= Targets::gangWindowOverLone), cpu,
                Targets::gangWindowCpuPercent, verdict(cpu <= Targets::gangWindowCpuPercent));

    // At rest: the gang form in Ready on four simulated radios.
    const fs::path home = c.dir / "gang-idle";
    fs::create_directories(home / "runtime");
    fs::create_directories(home / "config");
    fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    std::error_code ec;
    fs::copy_file(c.bin / "kt6143r", home / "kt6143r", fs::copy_options::overwrite_existing, ec);
    Spawn s;
    s.args = {(home / "kt6143r").string(), "--simulate", "--port", "1-4", "--shot", "7:" + (home / "ready.png").string()};
    s.env = {{"XDG_RUNTIME_DIR", (home / "runtime").string()}, {"XDG_CONFIG_HOME", (home / "config").string()}};
    if (!c.display) s.env["QT_QPA_PLATFORM"] = "offscreen";
    const pid_t pid = spawn(s);
    if (!waitFor([&] { return fs::exists(home / "ready.png"); }, 30)) {
        std::printf("  the gang window did not reach Ready\n");
        stop(pid, SIGKILL);
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const Idle r = sampleIdle(pid, c.seconds);
    stop(pid);
    std::printf("  at rest in Ready, %.0f s: CPU %.3f %% of a core (target <= %.1f: %s), %.1f wake-ups/s, %d threads\n",
                c.seconds, r.cpuPercent, Targets::windowCpuPercent, verdict(r.cpuPercent <= Targets::windowCpuPercent),
                r.wakeupsPerSecond, r.threads);
}

}  // namespace

int main(int argc, char** argv) {
    Context c;
    c.bin = KT_BIN_DIR;
    c.benchDir = KT_BENCH_DIR;
    std::optional<fs::path> radio;
    std::vector<std::string> what;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--bin" && i + 1 < argc)
            c.bin = argv[++i];
        else if (a == "--radio" && i + 1 < argc)
            radio = argv[++i];
        else if (a == "--seconds" && i + 1 < argc)
            c.seconds = std::atof(argv[++i]);
        else if (a == "--display")
            c.display = true;
        else if (a == "--pairs" && i + 1 < argc)
            c.pairs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--ports" && i + 1 < argc)
            c.gangPorts = std::clamp(std::atoi(argv[++i]), 2, 32);
        else if (a == "write" || a == "window" || a == "cli" || a == "gangwindow")
            what.push_back(a);
        else {
            std::fprintf(stderr,
                         "usage: heartbeat_bench [--bin DIR] [--radio PROGRAM] [--seconds N] [--pairs N] [--ports N] [--display] [write] [window] "
                         "[cli] [gangwindow]\n");
            return 2;
        }
    }
    c.radio = radio ? *radio : fs::path(KT_BIN_DIR) / "kt6143r-radio";
    if (what.empty()) what = {"write", "window", "cli"};
    char tmpl[] = "/tmp/kt-heartbeat-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    c.dir = tmpl;
    std::signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("programs from %s, radio %s\n", c.bin.c_str(), c.radio.c_str());
    for (const std::string& w : what) {
        if (w == "write") benchWrite(c);
        if (w == "window") benchWindow(c);
        if (w == "gangwindow") benchGangWindow(c);
        if (w == "cli") benchCli(c);
        std::fflush(stdout);
    }
    std::error_code ec;
    fs::remove_all(c.dir, ec);
    return 0;
}
