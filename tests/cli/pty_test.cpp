// The real program against the simulated radio on a pseudo-terminal, so the
// bytes go through the kernel's tty layer. Real time, so kept short: the
// radio refuses the third block and the write ends there, after the boot,
// the rate change, the handshake and two blocks.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <thread>

#ifndef KT_BIN_DIR
#define KT_BIN_DIR ""
#endif

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Child {
    pid_t pid = -1;
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Waits at most `ms` of real time for the child to end; its exit status, or -1.
    int wait(int ms) {
        for (int waited = 0; waited <= ms; waited += 10) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
};

TEST(FlashOverPty, TheProgramWritesThroughTheKernelsTtyLayer) {
    const fs::path bin = KT_BIN_DIR;
    const fs::path radioBin = bin / "kt6143r-radio";
    const fs::path flashBin = bin / "kt6143r-flash";
    if (!fs::exists(radioBin)) GTEST_SKIP() << "kt6143r-radio is not built";
    ASSERT_TRUE(fs::exists(flashBin));

    const fs::path dir = fs::temp_directory_path() / ("kt-cli-pty-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path link = dir / "radio";
    Child radio;
    radio.pid = fork();
    ASSERT_GE(radio.pid, 0);
    if (radio.pid == 0) {
        const std::string l = link.string(), rep = (dir / "radio.txt").string();
        std::FILE* quiet = std::freopen((dir / "radio.err").c_str(), "w", stderr);
        (void)quiet;
        execl(radioBin.c_str(), "kt6143r-radio", "--link", l.c_str(), "--faults", "reply@block:3=0x00",
              "--baud-emulation", "--units", "1", "--report", rep.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The radio publishes its terminal within moments; bounded wait.
    for (int i = 0; i < 300 && !fs::exists(link); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(link)) << "the radio did not publish " << link;

    const fs::path out = dir / "out.txt", err = dir / "err.txt", report = dir / "report.jsonl";
    // The station record is on by default: here in a place of the test's own.
    const fs::path state = dir / "state";
    const std::string cmd = "XDG_STATE_HOME='" + state.string() + "' '" + flashBin.string() + "' --device '" +
                            link.string() + "' --report '" + report.string() + "' > '" + out.string() + "' 2> '" +
                            err.string() + "' < /dev/null";
    const int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 18) << slurp(err);

    const std::string log = slurp(out);
    EXPECT_NE(log.find("COM Open.....[OK]\nConnecting.....[OK]\nPre Processing.....[OK]\nWriting ROM Data.....\n"
                       "\n***********************\nError in writing ROM data.\n"),
              std::string::npos)
        << log;
    // The failure's record, named after the failure; the line itself went
    // to --report, which takes the station record's place.
    std::vector<fs::path> records;
    for (const auto& e : fs::directory_iterator(state / "kt6143r" / "failures")) records.push_back(e.path());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].filename().string().find("-COM1-RomData.txt"), std::string::npos) << records[0];
    EXPECT_EQ(slurp(err), "kt6143r-flash: unit 1 failed: RomData (exit status 18)\n"
                          "kt6143r-flash: A record of this failure is in " + records[0].string() +
                              "; attach it to a bug report\n");
    EXPECT_FALSE(fs::exists(state / "kt6143r" / "units.jsonl"));
    const std::string r = slurp(report);
    EXPECT_NE(r.find("\"result\":\"failed\",\"error_code\":8"), std::string::npos) << r;
    EXPECT_NE(r.find("\"blocks\":2,"), std::string::npos) << r;
    EXPECT_NE(r.find("\"program\":\"cli\""), std::string::npos) << r;
    const std::string record = slurp(records[0]);
    EXPECT_NE(record.find(r.substr(0, r.find('\n'))), std::string::npos) << record;  // its report line
    EXPECT_NE(record.find("OPEN " + link.string()), std::string::npos) << record;
    EXPECT_NE(record.find("END unit 1 failed: error 8 RomData"), std::string::npos) << record;

    // The radio saw the host close and ends with its one unit.
    EXPECT_EQ(radio.wait(5000), 0) << slurp(dir / "radio.txt");
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// A radio on a pseudo-terminal that shows `faults`, and one run of the
// writer against it with `args` and a trace.
struct PtyRun {
    fs::path dir = fs::temp_directory_path() /
                   ("kt-cli-pty-" + std::to_string(getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    Child radio;
    int status = -1;
    double seconds = 0;
    std::string err;
    std::vector<std::string> trace;

    ~PtyRun() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    bool start(const std::string& faults) {
        const fs::path radioBin = fs::path(KT_BIN_DIR) / "kt6143r-radio";
        fs::create_directories(dir);
        radio.pid = fork();
        if (radio.pid < 0) return false;
        if (radio.pid == 0) {
            const std::string l = (dir / "radio").string();
            std::FILE* quiet = std::freopen((dir / "radio.err").c_str(), "w", stderr);
            (void)quiet;
            execl(radioBin.c_str(), "kt6143r-radio", "--link", l.c_str(), "--faults", faults.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 300 && !fs::exists(dir / "radio"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return fs::exists(dir / "radio");
    }

    void flash(const std::string& args) {
        const fs::path bin = fs::path(KT_BIN_DIR) / "kt6143r-flash";
        const fs::path t = dir / "trace.log", e = dir / "err.txt";
        // Bounded, so a writer that hangs fails the test instead of stalling it.
        const std::string cmd = "timeout -s KILL 30 '" + bin.string() + "' --device '" + (dir / "radio").string() + "' --trace '" +
                                t.string() + "' " + args + " > /dev/null 2> '" + e.string() + "' < /dev/null";
        const auto begin = std::chrono::steady_clock::now();
        const int rc = std::system(cmd.c_str());
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        err = slurp(e);
        std::istringstream in(slurp(t));
        for (std::string l; std::getline(in, l);) trace.push_back(l);
    }

    // The stamp of a trace line, in seconds.
    static double stamp(const std::string& line) { return std::atof(line.c_str()); }
    // The first line holding `part`, from `from` on; trace.size() when none.
    std::size_t find(const std::string& part, std::size_t from = 0) const {
        for (std::size_t i = from; i < trace.size(); ++i)
            if (trace[i].find(part) != std::string::npos) return i;
        return trace.size();
    }
};

// The radio's cable pulled: after the request the radio took, the host's
// next look at the port finds the hang-up, and the unit ends with error 11
// at once: within a second of the last byte the host sent, wherever that
// was. No trace line says the same twice.
TEST(FlashOverPty, APulledCableEndsTheUnitAtOnceWhereverItHappens) {
    if (!fs::exists(fs::path(KT_BIN_DIR) / "kt6143r-radio")) GTEST_SKIP() << "kt6143r-radio is not built";
    const struct {
        const char* faults;
        const char* state;
    } cases[] = {
        {"vanish@block:3", "in state 33 (RomW_Data), block 0x"},
        {"vanish@accept", "in state 25 (Firm_SendAdr)"},
        {"vanish@sum", "in state 34 (RomW_Sum)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.faults);
        PtyRun r;
        ASSERT_TRUE(r.start(c.faults)) << "the radio did not publish its terminal";
        r.flash("-v");
        EXPECT_EQ(r.status, 21) << r.err;
        EXPECT_NE(r.err.find(std::string("unit 1: device gone ") + c.state), std::string::npos) << r.err;

        const std::size_t fail = r.find(" FAIL ");
        ASSERT_LT(fail, r.trace.size());
        std::size_t lastTx = fail;
        while (lastTx > 0 && r.trace[lastTx].find(" TX ") == std::string::npos) --lastTx;
        const std::string& end = r.trace.back();
        EXPECT_NE(end.find(" END unit 1 failed: error 11 Unknown: device gone "), std::string::npos) << end;
        EXPECT_LE(PtyRun::stamp(end) - PtyRun::stamp(r.trace[lastTx]), 1.0) << r.trace[lastTx] << "\n" << end;
        EXPECT_NE(r.find(" CLOSE", fail), r.trace.size());
        std::set<std::string> seen;
        for (std::size_t i = fail; i < r.trace.size(); ++i)
            EXPECT_TRUE(seen.insert(r.trace[i]).second) << "repeated: " << r.trace[i];
    }
}

// A radio that never accepts the write waits for ever without --timeout;
// with it the unit is cancelled after that long, the lines are switched off
// and the port is closed.
TEST(FlashOverPty, TheWatchdogEndsAUnitWhoseRadioNeverAccepts) {
    if (!fs::exists(fs::path(KT_BIN_DIR) / "kt6143r-radio")) GTEST_SKIP() << "kt6143r-radio is not built";
    PtyRun r;
    ASSERT_TRUE(r.start("silent@accept"));
    r.flash("--timeout 3");
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_GE(r.seconds, 3.0);
    EXPECT_LT(r.seconds, 10.0);  // generous: the machine may be busy
    EXPECT_NE(r.err.find("unit 1 cancelled: it took longer than 3 s (--timeout), in state 25 (Firm_SendAdr)"),
              std::string::npos)
        << r.err;
    const std::size_t dtrOff = r.find(" SET DTR off", r.find(" TX 12  FE FE EE EF E8 28 87 00 00 02 02 FD"));
    const std::size_t rtsOff = r.find(" SET RTS off", dtrOff);
    const std::size_t close = r.find(" CLOSE", rtsOff);
    ASSERT_LT(close, r.trace.size()) << "the lines were not released";
    EXPECT_GE(PtyRun::stamp(r.trace[dtrOff]), 3.0);
    EXPECT_NE(r.trace.back().find(" END unit 1 cancelled: watchdog in state 25 (Firm_SendAdr)"), std::string::npos)
        << r.trace.back();
}

// A radio on a pseudo-terminal at `link`, answering at once (no baud
// emulation), for `units` units; its JSON report goes to `report`.
pid_t startRadio(const fs::path& radioBin, const fs::path& link, const fs::path& report, int units) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
        quiet = std::freopen("/dev/null", "w", stdout);
        (void)quiet;
        const std::string n = std::to_string(units);
        execl(radioBin.c_str(), "kt6143r-radio", "--link", link.c_str(), "--units", n.c_str(), "--report",
              report.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 300 && !fs::exists(link); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pid;
}

struct PtyHeartbeat : ::testing::Test {
    fs::path bin = KT_BIN_DIR;
    fs::path dir = fs::temp_directory_path() / ("kt-cli-pty-" + std::to_string(getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override {
        if (!fs::exists(bin / "kt6143r-radio")) GTEST_SKIP() << "kt6143r-radio is not built";
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Every block's acknowledgement wakes the writer from its wait on the
// device; the whole image goes through.
TEST_F(PtyHeartbeat, TheWholeImageGoesThroughTheWaitOnTheDevice) {
    Child radio;
    radio.pid = startRadio(bin / "kt6143r-radio", dir / "radio", dir / "radio.json", 1);
    ASSERT_TRUE(fs::exists(dir / "radio"));
    const std::string cmd = "'" + (bin / "kt6143r-flash").string() + "' -q --device '" + (dir / "radio").string() +
                            "' --report '" + (dir / "r.jsonl").string() + "' 2> '" + (dir / "err").string() +
                            "' < /dev/null";
    const int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 0) << slurp(dir / "err");
    EXPECT_NE(slurp(dir / "r.jsonl").find("\"result\":\"written\""), std::string::npos);
    EXPECT_EQ(radio.wait(5000), 0);
    const std::string report = slurp(dir / "radio.json");
    EXPECT_NE(report.find("\"completed\": true"), std::string::npos) << report;
    EXPECT_NE(report.find("\"blocks\": 784"), std::string::npos) << report;
    EXPECT_NE(report.find("\"host_reaction_us\": {\"count\":785,"), std::string::npos) << report;
}

// Waiting for Enter the writer sleeps with no time limit; a signal must
// still end it at once, with the lines already released.
TEST_F(PtyHeartbeat, AnInterruptWakesTheWaitForEnter) {
    Child radio;
    radio.pid = startRadio(bin / "kt6143r-radio", dir / "radio", dir / "radio.json", 2);
    ASSERT_TRUE(fs::exists(dir / "radio"));
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    Child flash;
    flash.pid = fork();
    ASSERT_GE(flash.pid, 0);
    if (flash.pid == 0) {
        dup2(input[0], STDIN_FILENO);
        close(input[1]);
        std::FILE* f = std::freopen((dir / "err").c_str(), "w", stderr);
        f = std::freopen("/dev/null", "w", stdout);
        (void)f;
        execl((bin / "kt6143r-flash").c_str(), "kt6143r-flash", "--device", (dir / "radio").c_str(), "--count", "2",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(input[0]);
    bool prompted = false;
    for (int i = 0; i < 3000 && !prompted; ++i) {
        prompted = slurp(dir / "err").find("press Enter") != std::string::npos;
        if (!prompted) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(prompted) << slurp(dir / "err");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // well asleep
    kill(flash.pid, SIGINT);
    EXPECT_EQ(flash.wait(5000), 130) << slurp(dir / "err");
    close(input[1]);
}

// Ctrl+\ cancels a write as Ctrl+C does, with the report line and the
// signal's own status, instead of a core dump with the radio in boot mode.
TEST_F(PtyHeartbeat, QuitCancelsTheWriteLikeAnInterrupt) {
    Child flash;
    flash.pid = fork();
    ASSERT_GE(flash.pid, 0);
    if (flash.pid == 0) {
        std::FILE* f = std::freopen((dir / "err").c_str(), "w", stderr);
        f = std::freopen((dir / "out").c_str(), "w", stdout);
        f = std::freopen("/dev/null", "r", stdin);
        (void)f;
        execl((bin / "kt6143r-flash").c_str(), "kt6143r-flash", "--simulate", "--report", (dir / "r.jsonl").c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    bool writing = false;
    for (int i = 0; i < 3000 && !writing; ++i) {
        writing = slurp(dir / "out").find("Writing ROM Data") != std::string::npos;
        if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(writing) << slurp(dir / "out");
    kill(flash.pid, SIGQUIT);
    EXPECT_EQ(flash.wait(5000), 131) << slurp(dir / "err");
    const std::string report = slurp(dir / "r.jsonl");
    EXPECT_NE(report.find("\"result\":\"cancelled\""), std::string::npos) << report;
    EXPECT_NE(report.find("\"cause\":\"signal\""), std::string::npos) << report;
}

// Two radios on two pseudo-terminals written at once by one process: the
// whole image into each, answered as fast as the tty layer carries it.
TEST(FlashOverPty, AGangWritesTwoRadiosAtOnce) {
    if (!fs::exists(fs::path(KT_BIN_DIR) / "kt6143r-radio")) GTEST_SKIP() << "kt6143r-radio is not built";
    PtyRun a, b;
    b.dir += "-b";
    ASSERT_TRUE(a.start("") && b.start("")) << "a radio did not publish its terminal";
    const fs::path bin = fs::path(KT_BIN_DIR) / "kt6143r-flash";
    const fs::path out = a.dir / "out.txt", err = a.dir / "err.txt", report = a.dir / "report.jsonl";
    const std::string cmd = "timeout -s KILL 60 '" + bin.string() + "' --device '" + (a.dir / "radio").string() +
                            "' --device '" + (b.dir / "radio").string() + "' --report '" + report.string() +
                            "' > '" + out.string() + "' 2> '" + err.string() + "' < /dev/null";
    const int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 0) << slurp(err);

    std::istringstream lines(slurp(report));
    int written = 0;
    for (std::string l; std::getline(lines, l);) {
        EXPECT_NE(l.find("\"result\":\"written\""), std::string::npos) << l;
        EXPECT_NE(l.find("\"blocks\":784,"), std::string::npos) << l;
        ++written;
    }
    EXPECT_EQ(written, 2);
    const std::string log = slurp(out);
    for (const fs::path& dir : {a.dir, b.dir})
        EXPECT_NE(log.find("[" + (dir / "radio").string() + "] Completed (No.1).\n"), std::string::npos) << log;
}

// --wait-for-port: the writer starts before the radio's terminal exists,
// says that it waits, and writes the radio once it appears 2 s later (the
// kernel tells, through inotify on the directory of the link).
TEST_F(PtyHeartbeat, AWriterWaitingForItsPortWritesTheRadioThatAppearsLater) {
    const fs::path link = dir / "radio";
    Child flash;
    flash.pid = fork();
    ASSERT_GE(flash.pid, 0);
    if (flash.pid == 0) {
        std::FILE* f = std::freopen((dir / "err").c_str(), "w", stderr);
        f = std::freopen("/dev/null", "w", stdout);
        f = std::freopen("/dev/null", "r", stdin);
        (void)f;
        execl((bin / "kt6143r-flash").c_str(), "kt6143r-flash", "--device", link.c_str(), "--wait-for-port",
              "--report", (dir / "r.jsonl").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto t0 = std::chrono::steady_clock::now();
    bool said = false;
    for (int i = 0; i < 300 && !said; ++i) {
        said = slurp(dir / "err").find("waiting for " + link.string()) != std::string::npos;
        if (!said) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(said) << slurp(dir / "err");
    std::this_thread::sleep_until(t0 + std::chrono::seconds(2));
    EXPECT_EQ(flash.wait(0), -1) << "the writer did not wait";
    Child radio;
    radio.pid = startRadio(bin / "kt6143r-radio", link, dir / "radio.json", 1);
    ASSERT_TRUE(fs::exists(link));
    EXPECT_EQ(flash.wait(30000), 0) << slurp(dir / "err");
    EXPECT_NE(slurp(dir / "r.jsonl").find("\"result\":\"written\""), std::string::npos) << slurp(dir / "r.jsonl");
    EXPECT_EQ(radio.wait(5000), 0);
    EXPECT_NE(slurp(dir / "radio.json").find("\"completed\": true"), std::string::npos);
}

// --wait-for-port waits only while nothing is at the path: a FIFO, a folder,
// a plain file or a name too long is refused at once, exactly as without it.
TEST_F(PtyHeartbeat, AWaitForAPathThatIsNoDeviceEndsAtOnceAsTheOpenWould) {
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    std::ofstream(dir / "plain") << "x";
    for (const fs::path& path : {dir / "fifo", dir / "folder", dir / "plain", dir / std::string(300, 'n')}) {
        SCOPED_TRACE(path.filename().string().substr(0, 20));
        std::string said[2];
        int status[2];
        for (int wait = 0; wait < 2; ++wait) {
            Child flash;
            flash.pid = fork();
            ASSERT_GE(flash.pid, 0);
            if (flash.pid == 0) {
                std::FILE* f = std::freopen((dir / "err").c_str(), "w", stderr);
                f = std::freopen("/dev/null", "w", stdout);
                f = std::freopen("/dev/null", "r", stdin);
                (void)f;
                // No failure records: their names differ from run to run.
                execl((bin / "kt6143r-flash").c_str(), "kt6143r-flash", "--device", path.c_str(),
                      wait ? "--wait-for-port" : "--no-wait", "--station-record", "off", static_cast<char*>(nullptr));
                _exit(127);
            }
            status[wait] = flash.wait(10000);
            said[wait] = slurp(dir / "err");
        }
        EXPECT_NE(status[0], -1);
        EXPECT_NE(status[0], 0);
        EXPECT_EQ(status[1], status[0]);
        EXPECT_EQ(said[1], said[0]);
        EXPECT_EQ(said[1].find("waiting for"), std::string::npos) << said[1];
    }
}

// Two copies on one port: the second stops at the tool's own lock, names
// the copy that holds the port, and the radio sees nothing of it.
TEST_F(PtyHeartbeat, ASecondCopyOnThePortIsToldWhoHoldsItAndTouchesNothing) {
    const fs::path link = dir / "radio";
    Child radio;
    radio.pid = fork();
    ASSERT_GE(radio.pid, 0);
    if (radio.pid == 0) {
        std::FILE* f = std::freopen("/dev/null", "w", stderr);
        f = std::freopen("/dev/null", "w", stdout);
        (void)f;
        // Paced at the wire rate, so the first copy is still writing.
        execl((bin / "kt6143r-radio").c_str(), "kt6143r-radio", "--link", link.c_str(), "--baud-emulation", "--report",
              (dir / "radio.json").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 300 && !fs::exists(link); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(link));
    auto start = [&](Child& c, const std::string& name) {
        c.pid = fork();
        if (c.pid == 0) {
            std::FILE* f = std::freopen((dir / (name + ".err")).c_str(), "w", stderr);
            f = std::freopen((dir / (name + ".out")).c_str(), "w", stdout);
            f = std::freopen("/dev/null", "r", stdin);
            (void)f;
            execl((bin / "kt6143r-flash").c_str(), "kt6143r-flash", "--device", link.c_str(), "-v",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
    };
    Child first, second;
    start(first, "first");
    bool writing = false;
    for (int i = 0; i < 3000 && !writing; ++i) {
        writing = slurp(dir / "first.out").find("Connecting") != std::string::npos;
        if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(writing) << slurp(dir / "first.err");
    start(second, "second");
    EXPECT_EQ(second.wait(10000), 13) << slurp(dir / "second.err");
    const std::string said = slurp(dir / "second.out");
    EXPECT_NE(said.find("Reason: busy (open " + link.string() + ": held by kt6143r-flash (process " +
                        std::to_string(first.pid) + "), another copy of this tool)."),
              std::string::npos)
        << said;
    // The one-line summary of -v names it too.
    EXPECT_NE(slurp(dir / "second.err").find("busy; held by kt6143r-flash (process " + std::to_string(first.pid) + ")"),
              std::string::npos)
        << slurp(dir / "second.err");
    kill(first.pid, SIGINT);
    EXPECT_EQ(first.wait(10000), 130) << slurp(dir / "first.err");
    kill(radio.pid, SIGTERM);
    EXPECT_EQ(radio.wait(10000), 0) << "the radio saw violations: " << slurp(dir / "radio.json");
}

}  // namespace
