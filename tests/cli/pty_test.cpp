// The real program against the simulated radio on a pseudo-terminal, so the
// bytes go through the kernel's tty layer. Real time, so kept short: the
// radio refuses the third block and the write ends there, after the boot,
// the rate change, the handshake and two blocks.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
    const std::string cmd = "'" + flashBin.string() + "' --device '" + link.string() + "' --report '" +
                            report.string() + "' > '" + out.string() + "' 2> '" + err.string() + "' < /dev/null";
    const int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 18) << slurp(err);

    const std::string log = slurp(out);
    EXPECT_NE(log.find("COM Open.....[OK]\nConnecting.....[OK]\nPre Processing.....[OK]\nWriting ROM Data.....\n"
                       "\n***********************\nError in writing ROM data.\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(slurp(err), "kt6143r-flash: unit 1 failed: RomData (exit status 18)\n");
    const std::string r = slurp(report);
    EXPECT_NE(r.find("\"result\":\"failed\",\"error_code\":8"), std::string::npos) << r;
    EXPECT_NE(r.find("\"blocks\":2,"), std::string::npos) << r;

    // The radio saw the host close and ends with its one unit.
    EXPECT_EQ(radio.wait(5000), 0) << slurp(dir / "radio.txt");
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
