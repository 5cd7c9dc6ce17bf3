// The port survey's POSIX side: the /proc scan over a tree of the test's
// making (and once over the real /proc), device presence and the group that
// stands between a session and a device.
#include "platform/portSurvey.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <utility>

#include "platform/posix/portHolders.h"

namespace {

namespace fs = std::filesystem;
using platform::posix::scanHoldersUnder;

struct FakeProc {
    fs::path root;
    FakeProc() {
        std::string templ = ::testing::TempDir() + "kt-proc-XXXXXX";
        root = ::mkdtemp(templ.data());
    }
    ~FakeProc() { fs::remove_all(root); }
    // A process with open files that read as `targets`; `comm` its name,
    // `cmdline` empty for a kernel thread.
    void process(int pid, const std::string& comm, const std::vector<std::string>& targets,
                 const std::string& cmdline = "prog") const {
        const fs::path dir = root / std::to_string(pid);
        fs::create_directories(dir / "fd");
        std::ofstream(dir / "comm") << comm << "\n";
        std::ofstream(dir / "cmdline") << cmdline;
        int fd = 0;
        for (const std::string& t : targets) fs::create_symlink(t, dir / "fd" / std::to_string(fd++));
    }
    // A process whose open files this user may not read (its fd folder
    // cannot be listed).
    void closedProcess(int pid, const std::string& comm, const std::string& cmdline = "prog") const {
        const fs::path dir = root / std::to_string(pid);
        fs::create_directories(dir);
        std::ofstream(dir / "comm") << comm << "\n";
        std::ofstream(dir / "cmdline") << cmdline;
        std::ofstream(dir / "fd") << "";  // not a folder: opendir fails as it does for a stranger's
    }
    std::string path() const { return root.string(); }
};

TEST(HolderScan, FindsTheProcessesWithTheDeviceOpenAndNamesThoseItCannotSee) {
    FakeProc proc;
    proc.process(812, "ModemManager", {"/dev/ttyUSB1", "socket:[1234]"});
    proc.process(4242, "minicom", {"/dev/pts/3", "/dev/ttyUSB0"});
    proc.process(77, "screen", {"/dev/ttyUSB0"});
    proc.process(99, "bash", {"/dev/pts/3", "/dev/ttyUSB01"});  // a longer name is another device
    proc.closedProcess(1, "systemd");
    proc.closedProcess(2, "kthreadd", "");  // no command line: a kernel thread
    proc.closedProcess(3, "systemd");
    fs::create_directories(proc.root / "self");  // not a process number
    fs::create_directories(proc.root / "sys");

    const platform::HolderScan scan = scanHoldersUnder(proc.path(), "/dev/ttyUSB0");
    ASSERT_EQ(scan.holders.size(), 2u);
    EXPECT_EQ(scan.holders[0].pid, 77);
    EXPECT_EQ(scan.holders[0].program, "screen");
    EXPECT_EQ(scan.holders[1].pid, 4242);
    EXPECT_EQ(scan.holders[1].program, "minicom");
    EXPECT_EQ(scan.unseen, (std::vector<std::string>{"systemd"}));
    EXPECT_TRUE(scan.complete);

    EXPECT_TRUE(scanHoldersUnder(proc.path(), "/dev/ttyUSB7").holders.empty());
}

TEST(HolderScan, ALinkToTheDeviceCountsAsTheDevice) {
    // /dev/serial/by-id names are links: a holder's fd reads as the device
    // the link resolves to.
    FakeProc proc;
    const fs::path device = proc.root / "ttyUSB0";
    std::ofstream(device) << "";
    const fs::path byId = proc.root / "usb-FTDI-if00-port0";
    fs::create_symlink(device, byId);
    proc.process(500, "minicom", {fs::canonical(device).string()});
    const platform::HolderScan scan = scanHoldersUnder(proc.path(), byId.string());
    ASSERT_EQ(scan.holders.size(), 1u);
    EXPECT_EQ(scan.holders[0].program, "minicom");
}

TEST(HolderScan, StopsAtItsBoundsAndSaysSo) {
    FakeProc proc;
    for (int pid = 100; pid < 110; ++pid) proc.process(pid, "holder", {"/dev/ttyUSB0"});
    platform::posix::HolderScanLimits few;
    few.maxHolders = 3;
    platform::HolderScan scan = scanHoldersUnder(proc.path(), "/dev/ttyUSB0", few);
    EXPECT_EQ(scan.holders.size(), 3u);
    EXPECT_FALSE(scan.complete);

    platform::posix::HolderScanLimits short_;
    short_.maxLinks = 4;
    scan = scanHoldersUnder(proc.path(), "/dev/ttyUSB0", short_);
    EXPECT_LE(scan.holders.size(), 4u);
    EXPECT_FALSE(scan.complete);

    // A tree that is not there is a scan that could not look.
    scan = scanHoldersUnder((proc.root / "none").string(), "/dev/ttyUSB0");
    EXPECT_TRUE(scan.holders.empty());
    EXPECT_FALSE(scan.complete);
}

TEST(HolderScan, TheRealProcShowsThisProcessHoldingAFileItOpened) {
    const fs::path file = fs::path(::testing::TempDir()) / ("kt-held-" + std::to_string(::getpid()));
    std::ofstream held(file);
    ASSERT_TRUE(held.is_open());
    const platform::HolderScan scan = platform::systemPortSurvey().holders(file.string());
    bool found = false;
    for (const platform::PortHolder& h : scan.holders) found = found || h.pid == ::getpid();
    EXPECT_TRUE(found);
    held.close();
    fs::remove(file);
}

TEST(PortSurvey, PresenceNeedsACharacterDeviceAndAccessNamesItsGroup) {
    const platform::PortSurvey& s = platform::systemPortSurvey();
    const fs::path file = fs::path(::testing::TempDir()) / ("kt-plain-" + std::to_string(::getpid()));
    std::ofstream(file) << "";
    EXPECT_TRUE(s.exists("/dev/null"));
    EXPECT_FALSE(s.exists(file.string()));  // a plain file is no device
    EXPECT_FALSE(s.exists("/dev/kt-no-such-device"));

    // A file of our own carries our group, which this session has.
    const platform::DeviceAccess mine = s.access(file.string());
    ASSERT_TRUE(mine.known);
    const group* g = ::getgrgid(::getegid());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(mine.group, g->gr_name);
    EXPECT_TRUE(mine.sessionHasGroup);
    EXPECT_FALSE(s.access("/dev/kt-no-such-device").known);
    // Only a mode that lets the group read and write makes its group worth joining.
    for (const auto& [perms, mayOpen] : {std::pair{fs::perms(0600), false}, std::pair{fs::perms(0640), false},
                                         std::pair{fs::perms(0660), true}}) {
        fs::permissions(file, perms);
        EXPECT_EQ(s.access(file.string()).groupMayOpen, mayOpen) << std::oct << static_cast<int>(perms);
    }
    fs::remove(file);
}

// Only a path with nothing at it is worth waiting for; anything else there,
// or a name that could never be, goes to the open, which says why.
TEST(PortSurvey, OnlyAMissingEntryOrComponentIsAbsent) {
    const platform::PortSurvey& s = platform::systemPortSurvey();
    const fs::path dir = fs::path(::testing::TempDir()) / ("kt-kinds-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "folder");
    std::ofstream(dir / "plain") << "x";
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink("loop", dir / "loop");
    fs::create_symlink("gone", dir / "dangling");
    const struct {
        fs::path path;
        bool absent;
    } cases[] = {
        {dir / "ttyKT0", true},
        {dir / "by-id" / "usb-Kt", true},     // a folder still to come
        {dir / "dangling", true},              // a by-id link whose device left
        {dir / "plain" / "ttyKT0", true},      // ENOTDIR on a component
        {dir / "fifo", false},
        {dir / "folder", false},
        {dir / "plain", false},
        {dir / "loop", false},                 // ELOOP
        {dir / std::string(300, 'n'), false},  // ENAMETOOLONG
        {"/dev/null", false},
    };
    for (const auto& c : cases) EXPECT_EQ(s.absent(c.path.string()), c.absent) << c.path;
    fs::remove_all(dir);
}

}  // namespace
