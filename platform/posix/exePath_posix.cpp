#include "platform/exePath.h"

#include <unistd.h>

#include <vector>

namespace platform {

std::string executablePath() {
    // readlink neither ends the text nor says whether it had to cut it, so
    // grow the buffer until the answer leaves room to spare.
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        const auto length = static_cast<std::size_t>(n);
        if (length < buffer.size()) return std::string(buffer.data(), length);
        if (buffer.size() >= (1u << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace platform
