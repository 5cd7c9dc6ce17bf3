/*
 * Finds file names and joins paths using the host's separator and root rules.
 */
#include "platform/paths.h"

namespace platform {

std::size_t fileNameStart(const std::string& path) {
    std::size_t start = rootLength(path);
    // With POSIX rules "/dev/ttyS0" moves start from 1 to 5.
    for (std::size_t i = start; i < path.size(); ++i)
        if (isPathSeparator(path[i])) start = i + 1;
    return start;
}

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (isPathSeparator(dir.back())) return dir + name;
    return dir + pathSeparator() + name;
}

}  // namespace platform
