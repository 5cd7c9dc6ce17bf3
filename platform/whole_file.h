// Whole small files: read in one go, and replaced in one go so that a reader
// (or a crash) sees either the old contents or the new, never a mixture or a
// file cut short.
#pragma once

#include <string>
#include <string_view>

namespace platform {

enum class FileRead { Ok, Missing, Failed };

// Reads the whole file at `path` into `bytes`. Missing when nothing exists at
// the path; Failed when something is there that cannot be read (permission,
// a directory, an I/O error). `bytes` is emptied unless the result is Ok.
FileRead readWholeFile(const std::string& path, std::string& bytes);

// Replaces the file at `path` with `bytes`: writes a temporary file in the
// same directory, flushes it to the disk and renames it over the old one. An
// existing file keeps its permission bits (and, where allowed, its owner); a
// new one gets the usual bits for new files (0666 less the umask). When `path`
// is a symbolic link, the file it leads to is replaced and the link stays.
// Returns false, with the old file untouched and no temporary file left,
// when any step fails.
bool replaceWholeFile(const std::string& path, std::string_view bytes);

}  // namespace platform
