// The port lock on Windows: a named mutex per port in the log-on session's
// namespace ("Local\kt6143r port COM3"), created and never owned, whose
// existence marks the holder, as the single-instance marker's does; the
// system removes it with the holder's last handle, however it ends. Beside
// it a small named mapping ("... COM3 holder") carries "<process id>
// <program>" for the next copy's words.
#include <windows.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/exePath.h"
#include "platform/osError.h"
#include "platform/portLock.h"
#include "platform/win/portLock_win.h"

namespace platform {

namespace {

constexpr DWORD kNoteBytes = 256;

// "\\.\COM3" and "COM3" are one port: the name after the device prefix, in
// capitals; a backslash would name a kernel namespace, so it goes.
std::string lockName(const std::string& path) {
    std::string name = path.rfind("\\\\.\\", 0) == 0 ? path.substr(4) : path;
    for (char& c : name) c = c == '\\' ? '/' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return "Local\\kt6143r port " + name;
}

std::optional<PortHolder> readNote(const std::string& lock) {
    const HANDLE map = OpenFileMappingA(FILE_MAP_READ, FALSE, (lock + " holder").c_str());
    if (!map) return std::nullopt;
    std::optional<PortHolder> h;
    if (const void* view = MapViewOfFile(map, FILE_MAP_READ, 0, 0, kNoteBytes)) {
        char buf[kNoteBytes];
        std::memcpy(buf, view, kNoteBytes);
        buf[kNoteBytes - 1] = '\0';
        UnmapViewOfFile(view);
        char* end = nullptr;
        const long pid = std::strtol(buf, &end, 10);
        if (end != buf && pid > 0) {
            h = PortHolder{pid, std::string(*end == ' ' ? end + 1 : end)};
        }
    }
    CloseHandle(map);
    return h;
}

}  // namespace

PortLock::~PortLock() { release(); }

void PortLock::release() {
    if (note_ != -1) CloseHandle(reinterpret_cast<HANDLE>(note_));
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    note_ = handle_ = -1;
}

PortLock::Outcome PortLock::acquire(const std::string& path) {
    release();
    holder_.clear();
    why_.clear();
    const std::string name = lockName(path);
    SetLastError(ERROR_SUCCESS);
    const HANDLE h = CreateMutexA(nullptr, FALSE, name.c_str());
    if (!h) {  // a same-named object of another kind, say
        why_ = "cannot make the mutex \"" + name + "\": " + osErrorText(static_cast<int>(GetLastError()));
        return Outcome::NoLock;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(h);
        holder_ = describe(readNote(name));
        return Outcome::Held;
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    // Who holds it, for the next copy's words; the mutex holds without.
    if (const HANDLE map = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kNoteBytes,
                                              (name + " holder").c_str())) {
        note_ = reinterpret_cast<std::intptr_t>(map);
        if (void* view = MapViewOfFile(map, FILE_MAP_WRITE, 0, 0, kNoteBytes)) {
            const std::string exe = executablePath();
            std::string note = std::to_string(GetCurrentProcessId()) + " " +
                               (exe.empty() ? std::string() : std::filesystem::path(exe).filename().string());
            note.resize(kNoteBytes - 1, '\0');
            std::memcpy(view, note.data(), note.size());
            UnmapViewOfFile(view);
        }
    }
    return Outcome::Ours;
}

namespace win {

std::optional<PortHolder> portLockHolder(const std::string& path) {
    const std::string name = lockName(path);
    const HANDLE h = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
    if (!h) return std::nullopt;
    CloseHandle(h);
    return readNote(name);
}

}  // namespace win

}  // namespace platform
