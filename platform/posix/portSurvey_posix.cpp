// The port survey on POSIX: presence from the device node, holders from the
// fd links in /proc, access from the device's group and the group database.
//
// The /proc scan reads only what any user may read: a process of another
// user keeps its fd folder closed, so it is named as unseen rather than
// guessed at. The scan is bounded in processes, links and results, so a
// machine with very many processes answers in bounded time.
#include <dirent.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include "platform/portSurvey.h"
#include "platform/posix/portHolders.h"

namespace platform::posix {

namespace {

constexpr std::size_t kMaxGroups = 4096;
constexpr std::size_t kNameBufferBytes = 16384;

bool isNumber(const char* s) {
    if (*s == '\0') return false;
    for (; *s; ++s)
        if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
    return true;
}

std::string canonical(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

std::string linkText(const std::string& link) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

std::string programName(const std::string& processDir) {
    std::ifstream in(processDir + "/comm");
    std::string name;
    std::getline(in, name);
    return name.empty() ? "process" : name;
}

// Kernel threads have no command line and open no devices of ours.
bool userProcess(const std::string& processDir) {
    std::ifstream in(processDir + "/cmdline");
    return in.get() != std::char_traits<char>::eof();
}

void addUnseen(HolderScan& scan, const std::string& name, std::size_t limit) {
    auto at = std::lower_bound(scan.unseen.begin(), scan.unseen.end(), name);
    if (at != scan.unseen.end() && *at == name) return;
    if (scan.unseen.size() >= limit) return;
    scan.unseen.insert(at, name);
}

}  // namespace

HolderScan scanHoldersUnder(const std::string& procRoot, const std::string& devicePath,
                            const HolderScanLimits& limits) {
    HolderScan scan;
    const std::string real = canonical(devicePath);
    auto isDevice = [&](const std::string& target) {
        return !target.empty() && (target == devicePath || (!real.empty() && target == real));
    };

    DIR* proc = ::opendir(procRoot.c_str());
    if (!proc) {
        scan.complete = false;
        return scan;
    }
    std::size_t processes = 0, links = 0;
    while (const dirent* p = ::readdir(proc)) {
        if (!isNumber(p->d_name)) continue;
        if (processes >= limits.maxProcesses || links >= limits.maxLinks || scan.holders.size() >= limits.maxHolders) {
            scan.complete = false;
            break;
        }
        ++processes;
        const std::string dir = procRoot + "/" + p->d_name;
        DIR* fds = ::opendir((dir + "/fd").c_str());
        if (!fds) {
            // Gone meanwhile, or another user's: only the latter can hold it.
            struct stat st {};
            if (::stat(dir.c_str(), &st) == 0 && userProcess(dir)) addUnseen(scan, programName(dir), limits.maxUnseen);
            continue;
        }
        bool holds = false;
        while (const dirent* f = ::readdir(fds)) {
            if (!isNumber(f->d_name)) continue;
            if (links >= limits.maxLinks) {
                scan.complete = false;
                break;
            }
            ++links;
            if (isDevice(linkText(dir + "/fd/" + f->d_name))) {
                holds = true;
                break;
            }
        }
        ::closedir(fds);
        if (holds) scan.holders.push_back({std::strtol(p->d_name, nullptr, 10), programName(dir)});
    }
    ::closedir(proc);
    std::sort(scan.holders.begin(), scan.holders.end(),
              [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
    return scan;
}

namespace {

bool deviceAt(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

bool nothingAt(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return false;
    return errno == ENOENT || errno == ENOTDIR;
}

DeviceAccess accessTo(const std::string& path) {
    DeviceAccess a;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return a;

    std::vector<char> buf(kNameBufferBytes);
    group g {};
    group* found = nullptr;
    if (::getgrgid_r(st.st_gid, &g, buf.data(), buf.size(), &found) != 0 || !found) return a;
    a.known = true;
    a.group = g.gr_name;
    a.groupMayOpen = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);

    a.sessionHasGroup = ::getegid() == st.st_gid;
    std::vector<gid_t> groups(kMaxGroups);
    const int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
    for (int i = 0; i < n && !a.sessionHasGroup; ++i) a.sessionHasGroup = groups[static_cast<std::size_t>(i)] == st.st_gid;

    std::vector<char> pwBuf(kNameBufferBytes);
    passwd pw {};
    passwd* me = nullptr;
    if (::getpwuid_r(::getuid(), &pw, pwBuf.data(), pwBuf.size(), &me) == 0 && me) {
        a.userListed = me->pw_gid == st.st_gid;
        for (char** m = g.gr_mem; m && *m && !a.userListed; ++m) a.userListed = std::string(*m) == me->pw_name;
    }
    return a;
}

}  // namespace

}  // namespace platform::posix

namespace platform {

const PortSurvey& systemPortSurvey() {
    static const PortSurvey survey{
        [] { return listSerialPorts(); },
        [](const std::string& path) { return posix::deviceAt(path); },
        [](const std::string& path) { return posix::scanHoldersUnder("/proc", path); },
        [](const std::string& path) { return posix::accessTo(path); },
        [](const std::string& path) { return posix::nothingAt(path); },
    };
    return survey;
}

}  // namespace platform
