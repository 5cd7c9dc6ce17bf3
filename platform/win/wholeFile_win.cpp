// Whole files on Windows. A replacement is written to a fresh file beside
// the old one, flushed, and then swapped in: ReplaceFile over an existing
// file (it keeps that file's attributes and access rules), a plain rename
// for a new one. Refused: a read-only file (the system's own profile
// functions leave one alone too), a folder, a device, and a link or
// junction, whose far end cannot be checked as cheaply as on POSIX. The
// access rules of the folder and the file decide the rest; the Win32 error
// of a step that fails is the result's osError.
#include <windows.h>

#include <atomic>
#include <string>

#include "platform/osError.h"
#include "platform/wholeFile.h"
#include "platform/wholeFileHere.h"

namespace platform {

namespace {

// Closes a handle on every way out of a scope.
class Handle {
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    bool reset() {
        const bool ok = !valid() || CloseHandle(h_) != 0;
        h_ = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE h_;
};

bool writeAll(HANDLE h, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD chunk = bytes.size() > (1u << 20) ? (1u << 20) : static_cast<DWORD>(bytes.size());
        if (!WriteFile(h, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// A fresh file beside `target`, created exclusively so it can never be an
// existing file.
HANDLE createTemporaryBeside(const std::string& target, std::string& tempPath) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = target + "." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(counter.fetch_add(1)) +
                   ".tmp";
        const HANDLE h = CreateFileA(tempPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) return h;
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    tempPath.clear();
    return INVALID_HANDLE_VALUE;
}

FileWrite refused(std::string reason) { return {FileWrite::Outcome::Refused, 0, std::move(reason)}; }

FileWrite failed(DWORD code, const std::string& what) {
    return {FileWrite::Outcome::Failed, static_cast<int>(code), what + ": " + osErrorText(static_cast<int>(code))};
}

}  // namespace

namespace {

// NUL, in any case, bare or with a folder or an extension before which
// Windows takes it as the null device too.
bool namesNullDevice(const std::string& path) {
    const auto slash = path.find_last_of("\\/:");
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (name.empty() && slash != std::string::npos && path[slash] == ':') name = path.substr(0, slash);
    name = name.substr(0, name.find_first_of(".:"));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.size() != 3) return false;
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return name == "NUL";
}

}  // namespace

FileRead here::readWholeFile(const std::string& path, std::string& bytes, std::string* reason) {
    const auto fail = [&](std::string text) {
        bytes.clear();
        if (reason) *reason = std::move(text);
        return FileRead::Failed;
    };
    Handle h(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) {
        const DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return FileRead::Missing;
        const DWORD a = GetFileAttributesA(path.c_str());
        if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) return fail("it is a folder");
        return fail(osErrorText(static_cast<int>(e)));
    }
    // Only a file on a disk: a device or a pipe at the path is refused.
    const DWORD type = GetFileType(h.get());
    if (type == FILE_TYPE_CHAR && namesNullDevice(path)) return FileRead::Ok;
    if (type != FILE_TYPE_DISK) return fail("it is a device or a pipe, not a file");
    LARGE_INTEGER size{};
    if (GetFileSizeEx(h.get(), &size) && static_cast<unsigned long long>(size.QuadPart) > kWholeFileLimit)
        return fail(wholeFileTooLarge());
    char buffer[4096];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(h.get(), buffer, sizeof buffer, &n, nullptr)) return fail(osErrorText(static_cast<int>(GetLastError())));
        if (n == 0) break;
        // A file that grows while it is read is held to the same bound.
        if (bytes.size() + n > kWholeFileLimit) return fail(wholeFileTooLarge());
        bytes.append(buffer, n);
    }
    return FileRead::Ok;
}

FileWrite here::checkReplaceable(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};  // a new file
        return failed(code, "cannot look at " + path);
    }
    if (a & FILE_ATTRIBUTE_REPARSE_POINT) return refused(path + " is a link");
    if (a & FILE_ATTRIBUTE_DIRECTORY) return refused(path + " is a folder");
    if (a & FILE_ATTRIBUTE_DEVICE) return refused(path + " is not a regular file");
    if (a & FILE_ATTRIBUTE_READONLY) return refused(path + " is read-only");
    return {};
}

FileWrite here::replaceWholeFile(const std::string& path, std::string_view bytes) {
    if (FileWrite r = here::checkReplaceable(path); !r) return r;
    const bool exists = GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;

    std::string tempPath;
    Handle h(createTemporaryBeside(path, tempPath));
    if (!h.valid()) {
        const DWORD code = GetLastError();
        return failed(code, "cannot create a file beside " + path);
    }
    DWORD code = ERROR_SUCCESS;
    auto step = [&code](bool ok) {
        if (!ok && code == ERROR_SUCCESS) code = GetLastError();
        return ok;
    };
    bool ok = step(writeAll(h.get(), bytes)) && step(FlushFileBuffers(h.get()) != 0);
    ok = step(h.reset()) && ok;
    if (ok) {
        ok = step(exists ? ReplaceFileA(path.c_str(), tempPath.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                        nullptr, nullptr) != 0
                         : MoveFileExA(tempPath.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH) != 0);
    }
    if (!ok) {
        DeleteFileA(tempPath.c_str());
        return failed(code, "cannot save " + path);
    }
    return {};
}

}  // namespace platform
