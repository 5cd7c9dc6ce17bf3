/*
 * Splits and normalises Windows paths. The root and absolute tests look only at the text, while
 * canonicalPath() asks the file system, so that different spellings of one existing file come out
 * as the same path. Device names are handled apart, because they are not files.
 */
#include <windows.h>

#include <cctype>
#include <vector>

#include "platform/paths.h"

namespace platform {

namespace {

bool isDriveLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

bool startsWithDrive(const std::string& p, std::size_t at) {
    return p.size() >= at + 2 && isDriveLetter(p[at]) && p[at + 1] == ':';
}

// "\\.\" (devices such as COM ports) or "\\?\" (paths past MAX_PATH).
bool isDeviceNamespace(const std::string& p) {
    // Either slash is accepted in each separator position, so "//./COM3" counts as well.
    return p.size() >= 4 && isPathSeparator(p[0]) && isPathSeparator(p[1]) && (p[2] == '.' || p[2] == '?') &&
           isPathSeparator(p[3]);
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

bool isPathSeparator(char c) { return c == '\\' || c == '/'; }
char pathSeparator() { return '\\'; }

const char* textLineEnd() { return "\r\n"; }

// Gives the number of leading characters that form the root: 3 for "C:\x", 2 for "C:x", 1 for "\x"
// and 0 for "x".
std::size_t rootLength(const std::string& p) {
    // This comes before the share test, which would also match the two leading separators.
    // "\\.\C:\x" gives 7 and "\\.\COM3" gives 4.
    if (isDeviceNamespace(p)) {
        if (startsWithDrive(p, 4)) return p.size() > 6 && isPathSeparator(p[6]) ? 7 : 6;
        return 4;
    }
    if (p.size() >= 2 && isPathSeparator(p[0]) && isPathSeparator(p[1])) {
        // \\server\share\ : the root runs to the separator after the share.
        std::size_t seps = 0;
        // In "\\server\share\x" the second separator after the leading pair is at index 14, so the
        // root is 15 long. With fewer separators the whole path is root.
        for (std::size_t i = 2; i < p.size(); ++i)
            if (isPathSeparator(p[i]) && ++seps == 2) return i + 1;
        return p.size();
    }
    if (startsWithDrive(p, 0)) return p.size() > 2 && isPathSeparator(p[2]) ? 3 : 2;
    return !p.empty() && isPathSeparator(p[0]) ? 1 : 0;
}

// "C:x" and "\x" are not absolute, since they depend on the current directory or drive.
bool isAbsolutePath(const std::string& p) {
    if (p.size() >= 2 && isPathSeparator(p[0]) && isPathSeparator(p[1])) return true;
    return startsWithDrive(p, 0) && p.size() > 2 && isPathSeparator(p[2]);
}

// An empty result means the path is empty, does not exist or could not be expanded.
std::string canonicalPath(const std::string& path) {
    if (path.empty()) return {};
    // Device names are not files: they are their own canonical form, and
    // Windows compares them without regard to case.
    if (isDeviceNamespace(path) && path[2] == '.') return "\\\\.\\" + upper(path.substr(4));

    std::vector<char> full(MAX_PATH);
    DWORD n = GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    // When the buffer is too small the call returns the size it needs, otherwise the length
    // without the terminator. So a result that reaches the buffer size means grow and ask again.
    if (n >= full.size()) {
        full.resize(n + 1);
        n = GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    if (n == 0 || n >= full.size()) return {};
    const std::string absolute(full.data(), n);
    if (GetFileAttributesA(absolute.c_str()) == INVALID_FILE_ATTRIBUTES) return {};

    // Links and junctions resolve through the file they lead to.
    const HANDLE h = CreateFileA(absolute.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // A file that exists but cannot be opened still gets its absolute path, with links left
    // unresolved.
    if (h == INVALID_HANDLE_VALUE) return absolute;
    std::vector<char> final(MAX_PATH);
    DWORD m = GetFinalPathNameByHandleA(h, final.data(), static_cast<DWORD>(final.size()), VOLUME_NAME_DOS);
    if (m >= final.size()) {
        final.resize(m + 1);
        m = GetFinalPathNameByHandleA(h, final.data(), static_cast<DWORD>(final.size()), VOLUME_NAME_DOS);
    }
    CloseHandle(h);
    if (m == 0 || m >= final.size()) return absolute;
    std::string resolved(final.data(), m);
    // The longer prefix must be tested first: "\\?\UNC\server\share" becomes "\\server\share",
    // where the plain test would leave "UNC\server\share".
    if (resolved.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + resolved.substr(8);
    if (resolved.rfind("\\\\?\\", 0) == 0) return resolved.substr(4);
    return resolved;
}

}  // namespace platform
