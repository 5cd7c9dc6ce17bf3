#include <windows.h>
#include <shlobj.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <string>

#include "platform/paths.h"
#include "platform/userDirs.h"

namespace platform {

namespace {

bool isDirectory(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

std::string userConfigDirectory() {
    // %APPDATA% (the roaming application data), as the user's environment
    // gives it, else as the shell knows it.
    if (const char* v = std::getenv("APPDATA"); v != nullptr && isAbsolutePath(v)) return v;
    char buf[MAX_PATH];
    if (SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buf) == S_OK) return buf;
    return {};
}

std::string userStateDirectory() {
    // %LOCALAPPDATA%: records stay on this machine, they do not roam.
    if (const char* v = std::getenv("LOCALAPPDATA"); v != nullptr && isAbsolutePath(v)) return v;
    char buf[MAX_PATH];
    if (SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buf) == S_OK) return buf;
    return {};
}

std::string userStateDirectoryText(const std::string& below) {
    std::string path = "%LOCALAPPDATA%\\" + below;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

bool directoryWritable(const std::string& dir) {
    // Access rules on Windows are lists, not bits; only trying tells. The
    // probe is hidden and goes when its handle closes.
    if (dir.empty() || !isDirectory(dir)) return false;
    static std::atomic<unsigned> counter{0};
    const std::string probe = joinPath(dir, ".kt6143r-write-probe-" + std::to_string(GetCurrentProcessId()) + "-" +
                                                std::to_string(counter.fetch_add(1)) + ".tmp");
    const HANDLE h = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

bool userOwnsDirectory(const std::string& dir) {
    // An installed program lives below Program Files (or is part of Windows):
    // even an administrator's settings belong in %APPDATA%, not there.
    const std::string real = canonicalPath(dir);
    if (real.empty()) return false;
    const auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        while (s.size() > rootLength(s) && isPathSeparator(s.back())) s.pop_back();
        return s;
    };
    const std::string here = lower(real);
    for (const char* variable : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "SystemRoot"}) {
        const char* v = std::getenv(variable);
        if (v == nullptr || !isAbsolutePath(v)) continue;
        const std::string tree = lower(canonicalPath(v).empty() ? std::string(v) : canonicalPath(v));
        if (here.compare(0, tree.size(), tree) == 0 && (here.size() == tree.size() || isPathSeparator(here[tree.size()])))
            return false;
    }
    return directoryWritable(real);
}

bool makePrivateDirectories(const std::string& dir) {
    if (dir.empty()) return false;
    // Each prefix ending before a separator past the root, then the whole
    // path. New folders take the access rules of their parent, which under
    // %APPDATA% is the user's own.
    for (std::size_t i = rootLength(dir); i <= dir.size(); ++i) {
        if (i < dir.size() && !isPathSeparator(dir[i])) continue;
        const std::string prefix = dir.substr(0, i);
        if (prefix.empty() || isDirectory(prefix)) continue;
        if (!CreateDirectoryA(prefix.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return isDirectory(dir);
}

}  // namespace platform
