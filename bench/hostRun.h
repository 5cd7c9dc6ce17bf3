// Whole writes measured from outside: radios (kt6143r-radio) on
// pseudo-terminals, a host program writing into them, and the figures of
// each port from the host's report and each radio's own. The host is the
// product (kt6143r-flash) or the floor (floorHost, the same run over a
// heartbeat that never sleeps); a bench runs both in one run, alternating,
// and judges their ratio. Every wait here has a limit, and whatever a run
// started is ended before it returns, so a host or radio that fails or
// hangs ends the bench with a message, not a hang.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "writeFigures.h"

namespace bench {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The number after "name": in a JSON text; nothing when it is not there.
inline std::optional<double> number(const std::string& json, const std::string& name, std::size_t from = 0) {
    const std::string key = "\"" + name + "\":";
    const std::size_t at = json.find(key, from);
    if (at == std::string::npos) return std::nullopt;
    const char* start = json.c_str() + at + key.size();
    char* end = nullptr;
    const double v = std::strtod(start, &end);
    if (end == start) return std::nullopt;  // null
    return v;
}

struct Spawn {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;  // added to this process's
    int in = -1, out = -1, err = -1;         // -1: /dev/null
};

inline pid_t spawn(const Spawn& s) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int null = open("/dev/null", O_RDWR);
    dup2(s.in >= 0 ? s.in : null, STDIN_FILENO);
    dup2(s.out >= 0 ? s.out : null, STDOUT_FILENO);
    dup2(s.err >= 0 ? s.err : null, STDERR_FILENO);
    for (const auto& [k, v] : s.env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& a : s.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

inline bool waitFor(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// Ends `pid` (a no-op for none) and reaps it.
inline void stop(pid_t pid, int sig = SIGTERM) {
    if (pid <= 0) return;
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
}

// Reaps `pid` within `seconds`; a process that takes longer is killed.
// Its status, or nothing when it had to be killed.
inline std::optional<int> reap(pid_t pid, double seconds, rusage* usage = nullptr) {
    int status = 0;
    rusage ru{};
    const bool ended = waitFor([&] { return wait4(pid, &status, WNOHANG, &ru) == pid; }, seconds);
    if (!ended) {
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &ru);
    }
    if (usage) *usage = ru;
    if (!ended) return std::nullopt;
    return status;
}

inline double cpuSeconds(const rusage& ru) {
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The machine's load over the last minute, printed beside every figure:
// a ratio against the floor holds under load, an absolute figure does not.
inline std::string loadText() {
    std::ifstream in("/proc/loadavg");
    double one = 0;
    in >> one;
    char buf[64];
    std::snprintf(buf, sizeof buf, "load %.2f on %u cores", one, std::thread::hardware_concurrency());
    return buf;
}

struct PortFigures {
    bool written = false;
    double writeMs = 0, blocks = 0, bytes = 0;
    double ratio = 0;  // write time over wire time plus the fixed pauses
    double reactMedianMs = 0, reactP99Ms = 0;  // as the radio timed the host
    std::optional<double> ackLatencyMs;        // the host's own median, from its report
    // The radio's own figure, whatever the host reports: its unit's time
    // from the first line change to the last event over the wire time of
    // both directions plus the fixed pauses.
    double radioRatio = 0;
};

// What a radio's report says of its unit and of the host's reactions.
inline void readRadioReport(const std::string& radioJson, PortFigures& f) {
    const double elapsed = number(radioJson, "elapsed_ms").value_or(0);
    const double wire = number(radioJson, "wire_ms_to_radio").value_or(0) + number(radioJson, "wire_ms_from_radio").value_or(0);
    f.radioRatio = elapsed / (wire + kFixedPausesMs);
    const std::size_t at = radioJson.find("\"host_reaction_us\"");
    if (at != std::string::npos) {
        f.reactMedianMs = number(radioJson, "median", at).value_or(0) / 1000;
        f.reactP99Ms = number(radioJson, "p99", at).value_or(0) / 1000;
    }
}

struct HostRun {
    bool ok = false;  // the host ended by itself with status 0, every port written
    std::string problem;
    double wallS = 0, cpuS = 0, maxRssMb = 0;
    std::vector<PortFigures> ports;
    double worstRatio() const {
        double w = 0;
        for (const PortFigures& p : ports) w = std::max(w, p.ratio);
        return w;
    }
    double worstReactP99Ms() const {
        double w = 0;
        for (const PortFigures& p : ports) w = std::max(w, p.reactP99Ms);
        return w;
    }
    std::optional<double> polls;  // poll() and ppoll() calls of the host, when counted
};

struct HostSetup {
    fs::path radio;                  // kt6143r-radio
    fs::path dir;                    // where the links and reports go
    std::vector<std::string> host;   // the host program and its first arguments
    int ports = 1;
    bool countPolls = false;         // under perf stat: the host's poll() calls
    double limitS = 180;             // a write that takes longer is ended
};

// `setup.ports` radios at the wire time of 38400 baud, one unit each, and
// the host writing all of them (each as --device LINK) with --report.
inline HostRun writeThrough(const HostSetup& setup, const std::string& tag) {
    HostRun run;
    std::vector<pid_t> radios;
    std::vector<fs::path> links, radioReports;
    const auto endRadios = [&] {
        for (pid_t p : radios) stop(p, SIGKILL);
        radios.clear();
    };
    for (int i = 0; i < setup.ports; ++i) {
        const fs::path link = setup.dir / (tag + "-radio" + std::to_string(i + 1));
        const fs::path report = setup.dir / (tag + "-radio" + std::to_string(i + 1) + ".json");
        fs::remove(link);
        fs::remove(report);
        Spawn s;
        s.args = {setup.radio.string(), "--link", link.string(), "--baud-emulation", "--units", "1", "--report",
                  report.string()};
        radios.push_back(spawn(s));
        if (!waitFor([&] { return fs::exists(link); }, 10)) {
            run.problem = "the radio did not publish " + link.string();
            endRadios();
            return run;
        }
        links.push_back(link);
        radioReports.push_back(report);
    }
    const fs::path report = setup.dir / (tag + ".jsonl");
    const fs::path polls = setup.dir / (tag + ".polls");
    fs::remove(report);
    Spawn s;
    if (setup.countPolls)
        s.args = {"perf", "stat", "-x,", "-e", "syscalls:sys_enter_poll,syscalls:sys_enter_ppoll", "-o", polls.string(),
                  "--"};
    s.args.insert(s.args.end(), setup.host.begin(), setup.host.end());
    s.args.insert(s.args.end(), {"--no-wait", "-q", "--report", report.string()});
    for (const fs::path& l : links) s.args.insert(s.args.end(), {"--device", l.string()});
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t host = spawn(s);
    rusage ru{};
    const std::optional<int> status = reap(host, setup.limitS, &ru);
    run.wallS = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    run.cpuS = cpuSeconds(ru);
    run.maxRssMb = static_cast<double>(ru.ru_maxrss) / 1024.0;
    // Each radio ends by itself after its unit and writes its report.
    for (pid_t p : radios) reap(p, 10);
    radios.clear();
    if (!status) {
        run.problem = "the host did not end within " + std::to_string(static_cast<int>(setup.limitS)) + " s";
        return run;
    }
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        run.problem = "the host ended with status " + std::to_string(WIFEXITED(*status) ? WEXITSTATUS(*status) : -1);
        if (WIFEXITED(*status) && WEXITSTATUS(*status) == 127) run.problem += " (it could not be started)";
    }
    if (setup.countPolls) {
        double n = 0;
        std::istringstream lines(slurp(polls));
        for (std::string l; std::getline(lines, l);)
            if (l.find("syscalls:sys_enter_") != std::string::npos) n += std::atof(l.c_str());
        run.polls = n;
    }
    std::map<std::string, std::string> byDevice;
    std::istringstream in(slurp(report));
    for (std::string l; std::getline(in, l);) {
        const auto at = l.find("\"device\":\"");
        if (at != std::string::npos) byDevice[l.substr(at + 10, l.find('"', at + 10) - at - 10)] = l;
    }
    bool all = true;
    for (std::size_t i = 0; i < links.size(); ++i) {
        const std::string& line = byDevice[links[i].string()];
        PortFigures f;
        f.written = line.find("\"result\":\"written\"") != std::string::npos;
        f.writeMs = number(line, "duration_ms").value_or(0);
        f.blocks = number(line, "blocks").value_or(0);
        f.bytes = number(line, "bytes_sent").value_or(0);
        f.ratio = f.writeMs / (wireMs(f.bytes, f.blocks) + kFixedPausesMs);
        f.ackLatencyMs = number(line, "ack_latency_ms");
        readRadioReport(slurp(radioReports[i]), f);
        all = all && f.written;
        run.ports.push_back(f);
    }
    if (!all && run.problem.empty()) run.problem = "a port was not written";
    run.ok = run.problem.empty();
    return run;
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace bench
