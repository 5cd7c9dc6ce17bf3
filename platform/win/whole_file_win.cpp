// Whole files on Windows. A replacement is written to a fresh file beside
// the old one, flushed, and then swapped in: ReplaceFile over an existing
// file (it keeps that file's attributes and access rules), a plain rename
// for a new one. A read-only file is left alone, as the system's own
// profile functions leave it.
#include <windows.h>

#include <atomic>
#include <string>

#include "platform/whole_file.h"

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

}  // namespace

FileRead readWholeFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    Handle h(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) {
        const DWORD e = GetLastError();
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? FileRead::Missing : FileRead::Failed;
    }
    // Only a file on a disk: a device or a pipe at the path is refused.
    if (GetFileType(h.get()) != FILE_TYPE_DISK) return FileRead::Failed;
    char buffer[4096];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(h.get(), buffer, sizeof buffer, &n, nullptr)) {
            bytes.clear();
            return FileRead::Failed;
        }
        if (n == 0) break;
        bytes.append(buffer, n);
    }
    return FileRead::Ok;
}

bool replaceWholeFile(const std::string& path, std::string_view bytes) {
    if (path.empty()) return false;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DEVICE)))
        return false;

    std::string tempPath;
    Handle h(createTemporaryBeside(path, tempPath));
    if (!h.valid()) return false;
    bool ok = writeAll(h.get(), bytes) && FlushFileBuffers(h.get()) != 0;
    ok = h.reset() && ok;
    if (ok) {
        ok = exists ? ReplaceFileA(path.c_str(), tempPath.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                                   nullptr) != 0
                    : MoveFileExA(tempPath.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
    }
    if (!ok) DeleteFileA(tempPath.c_str());
    return ok;
}

}  // namespace platform
