// The host's rules for file paths: which characters separate directories,
// where a path's root ends, which paths stand on their own, and a path's
// canonical form.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// True for a character that ends a directory name ('/'; on Windows also '\').
bool isPathSeparator(char c);
// The separator the system itself writes.
char pathSeparator();
// How this system's text files end their lines: "\n", or "\r\n" on
// Windows (the profile functions and Notepad's own).
const char* textLineEnd();
// Length of the part that names the root: "/" on POSIX; "C:\", "C:" or
// "\\server\share\" on Windows. 0 for a relative path.
std::size_t rootLength(const std::string& path);
// True when `path` means the same file whatever the current directory (and,
// on Windows, the current drive) is.
bool isAbsolutePath(const std::string& path);
// The path with every link resolved and no "." or ".." left, or an empty
// text when nothing exists there.
std::string canonicalPath(const std::string& path);

// Where the file name begins: just past the last separator (or the root).
// The part before it is the directory, separator included.
std::size_t fileNameStart(const std::string& path);
// `name` inside `dir`, with one separator between them.
std::string joinPath(const std::string& dir, const std::string& name);

}  // namespace platform
