#include "platform/userDirs.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {

std::string absoluteEnv(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || v[0] != '/') return {};
    return v;
}

std::string homeDirectory() {
    std::string home = absoluteEnv("HOME");
    if (!home.empty()) return home;
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return {};
}

// Trees that hold installed or system files: a settings file in any of them
// would be nobody's. The build adds its own install prefix.
constexpr const char* kSystemTrees[] = {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32",
                                        "/opt", "/etc", "/var", "/boot", "/srv", "/snap"};
// Users' own places inside them: scratch space, and the homes of systems
// that keep them below /var (Fedora Silverblue).
constexpr const char* kUserTreesWithin[] = {"/var/tmp", "/var/home"};

// True when `path` is `tree` or lies below it (both without a trailing '/').
bool within(const std::string& path, const std::string& tree) {
    return path.compare(0, tree.size(), tree) == 0 && (path.size() == tree.size() || path[tree.size()] == '/');
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string userConfigDirectory() {
    std::string dir = absoluteEnv("XDG_CONFIG_HOME");
    if (!dir.empty()) return dir;
    const std::string home = homeDirectory();
    return home.empty() ? std::string() : home + "/.config";
}

std::string userStateDirectory() {
    std::string dir = absoluteEnv("XDG_STATE_HOME");
    if (!dir.empty()) return dir;
    const std::string home = homeDirectory();
    return home.empty() ? std::string() : home + "/.local/state";
}

std::string userStateDirectoryText(const std::string& below) {
    return "$XDG_STATE_HOME/" + below + " (by default ~/.local/state/" + below + ")";
}

bool directoryWritable(const std::string& dir) {
    return !dir.empty() && ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool userOwnsDirectory(const std::string& dir) {
    if (dir.empty()) return false;
    char buf[PATH_MAX];
    if (::realpath(dir.c_str(), buf) == nullptr) return false;
    const std::string real = buf;
    if (real == "/") return false;
    const bool usersOwnTree =
        std::any_of(std::begin(kUserTreesWithin), std::end(kUserTreesWithin), [&](const char* t) { return within(real, t); });
    for (const char* tree : kSystemTrees)
        if (!usersOwnTree && within(real, tree)) return false;
#ifdef KT_INSTALL_PREFIX
    {
        std::string prefix = KT_INSTALL_PREFIX;
        while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
        if (prefix.size() > 1 && within(real, prefix)) return false;
    }
#endif
    struct stat st {};
    if (::stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    return directoryWritable(real);
}

bool makePrivateDirectories(const std::string& dir) {
    if (dir.empty()) return false;
    // Each prefix ending before a '/', then the whole path.
    for (std::size_t pos = dir.find('/', 1);; pos = dir.find('/', pos + 1)) {
        const std::string prefix = pos == std::string::npos ? dir : dir.substr(0, pos);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (pos == std::string::npos) break;
    }
    return isDirectory(dir);
}

}  // namespace platform
