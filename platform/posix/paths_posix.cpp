/*
 * Applies the POSIX path rules: a leading slash alone makes a path absolute, and the canonical
 * form comes from the file system.
 */
#include <limits.h>
#include <stdlib.h>

#include "platform/paths.h"

namespace platform {

bool isPathSeparator(char c) { return c == '/'; }
char pathSeparator() { return '/'; }

const char* textLineEnd() { return "\n"; }
// Even "//x" has a root of length 1.
std::size_t rootLength(const std::string& path) { return !path.empty() && path[0] == '/' ? 1 : 0; }
bool isAbsolutePath(const std::string& path) { return rootLength(path) != 0; }

std::string canonicalPath(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

}  // namespace platform
