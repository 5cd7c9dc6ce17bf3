#include <windows.h>

#include <vector>

#include "platform/exePath.h"

namespace platform {

std::string executablePath() {
    // The call cuts the name to the buffer without saying so except by
    // filling it; grow until the answer leaves room to spare.
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) return std::string(buffer.data(), n);
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace platform
