// The radio program over a real pseudo-terminal: a few exchanges in real
// time, bounded by short timeouts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/tick.h"
#include "sim/wire.h"

#ifdef KT_RADIO_PROGRAM

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each test gets a directory of its own, so runs side by side share no link or report. The
// destructor also cleans up when an ASSERT leaves the test early.
struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/kt-radio-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

pid_t spawn(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and output buffers copied
        // from the test process, and 127 then shows up as the status in waitExit.
        _exit(127);
    }
    return pid;
}

// Exit status, or -1 if it did not end within `ms` (it is then killed).
int waitExit(pid_t pid, int ms) {
    const std::uint32_t start = platform::tickCount();
    int status = 0;
    // The unsigned difference stays right when the tick count wraps around.
    while (platform::tickCount() - start < static_cast<std::uint32_t>(ms)) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        platform::pauseMs(5);
    }
    kill(pid, SIGKILL);
    // A killed child still has to be waited for, or it stays behind as a zombie.
    waitpid(pid, &status, 0);
    return -1;
}

bool waitForPath(const std::string& p, int ms) {
    const std::uint32_t start = platform::tickCount();
    struct stat st{};
    while (platform::tickCount() - start < static_cast<std::uint32_t>(ms)) {
        // lstat asks about the link itself, so the link counts as present without a look at its
        // target.
        if (lstat(p.c_str(), &st) == 0) return true;
        platform::pauseMs(5);
    }
    return false;
}

void setSpeed(int fd, speed_t speed) {
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    // Raw mode turns off echo, line editing and character translation, which would alter the
    // binary frames.
    cfmakeraw(&t);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
}

void put(int fd, const Bytes& b) { ASSERT_EQ(write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size())); }

int readByte(int fd, int ms = 2000) {
    pollfd p{fd, POLLIN, 0};
    // A timeout, an error and a closed far end all give -1, which no byte from 0 to 255 can be
    // mistaken for.
    if (poll(&p, 1, ms) != 1) return -1;
    std::uint8_t b = 0;
    return read(fd, &b, 1) == 1 ? b : -1;
}

Bytes frame(std::uint8_t mode, const Bytes& data) {
    // One frame is enough here, since the test payloads are at most four bytes long.
    return sim::wire::relayFrames(mode, data.data(), data.size()).front();
}

std::string slurp(const std::string& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(RadioProgram, AnswersOverAPseudoTerminalAndReports) {
    TempDir dir;
    const std::string link = dir.path + "/radio", report = dir.path + "/report.json";
    // The reply to the first boot command (a fault row) tells the host the
    // loader has read it, so the rate change cannot overtake it.
    const pid_t pid =
        spawn({KT_RADIO_PROGRAM, "--link", link, "--report", report, "--units", "1", "--faults", "reply@boot:1=0x00"});
    ASSERT_TRUE(waitForPath(link, 3000));

    const int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    setSpeed(fd, B9600);
    put(fd, Bytes(sim::wire::kBootCommand1.begin(), sim::wire::kBootCommand1.end()));
    EXPECT_EQ(readByte(fd), 0x00);  // still at 9600, before the loader switches
    setSpeed(fd, B38400);
    put(fd, Bytes(sim::wire::kBootCommand2.begin(), sim::wire::kBootCommand2.end()));
    put(fd, frame(0, {0x00}));
    EXPECT_EQ(readByte(fd), 0x00);
    put(fd, frame(2, {'Z', 'A', 'R', 'N'}));
    EXPECT_EQ(readByte(fd), 0x55);
    put(fd, frame(2, {0x00}));
    EXPECT_EQ(readByte(fd), 0x00);
    // Back at 9600 for the probe: the loader sees the wrong rate and falls
    // silent.
    setSpeed(fd, B9600);
    put(fd, frame(2, {0x55}));
    EXPECT_EQ(readByte(fd, 200), -1);
    close(fd);

    // With --units 1 the program ends by itself once the close has ended this unit.
    EXPECT_EQ(waitExit(pid, 3000), 1);  // a violation
    const std::string json = slurp(report);
    EXPECT_NE(json.find("\"unit\": 1"), std::string::npos) << json;
    EXPECT_NE(json.find("\"completed\": false"), std::string::npos) << json;
    // Two boot commands of 13 bytes, three one-byte frames of 12 and the start word frame of 15
    // make 77. The probe sent at the wrong rate is counted too.
    EXPECT_NE(json.find("\"bytes_to_radio\": 77,"), std::string::npos) << json;
    // The faked boot reply, then one byte each for sync, start word and first bit-rate probe.
    EXPECT_NE(json.find("\"bytes_from_radio\": 4,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"violations\": 1,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"phase\": \"bitrate:2\", \"what\": \"byte sent at 9600 baud"), std::string::npos)
        << json;
    struct stat st{};
    EXPECT_NE(lstat(link.c_str(), &st), 0) << "link left behind";
}

TEST(RadioProgram, RefusesToReplaceAFile) {
    TempDir dir;
    const std::string path = dir.path + "/ttyS0";
    { std::ofstream(path) << "keep"; }
    EXPECT_EQ(waitExit(spawn({KT_RADIO_PROGRAM, "--link", path}), 3000), 1);
    EXPECT_EQ(slurp(path), "keep");
    // The path is still taken, yet the status is 2 and not 1: bad fault text is reported ahead of
    // the link problem.
    EXPECT_EQ(waitExit(spawn({KT_RADIO_PROGRAM, "--link", path, "--faults", "explode@sync"}), 3000), 2);
}

}  // namespace

#endif
