// Files are appended through FILE_APPEND_DATA, so every write lands at the
// end whoever else appends. The folder's and the file's access rules decide
// who may write where.
#include <windows.h>

#include "platform/appendFile.h"

namespace platform {

bool AppendFile::openHere() {
    const HANDLE h = CreateFileA(path_.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        fail(static_cast<int>(GetLastError()), "cannot open " + name_);
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    LARGE_INTEGER size{};
    if (GetFileType(h) == FILE_TYPE_DISK && GetFileSizeEx(h, &size))
        sizeAtOpen_ = static_cast<std::uint64_t>(size.QuadPart);
    return true;
}

bool AppendFile::appendHere(std::string_view bytes) {
    const HANDLE h = reinterpret_cast<HANDLE>(handle_);
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD chunk = bytes.size() > (1u << 20) ? (1u << 20) : static_cast<DWORD>(bytes.size());
        if (!WriteFile(h, bytes.data(), chunk, &written, nullptr) || written == 0) {
            const DWORD err = written == 0 && GetLastError() == 0 ? ERROR_DISK_FULL : GetLastError();
            fail(static_cast<int>(err), "cannot write " + name_);
            return false;
        }
        appended_ += written;
        bytes.remove_prefix(written);
    }
    return true;
}

void AppendFile::close() {
    if (!isOpen()) return;
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = kNone;
}

}  // namespace platform
