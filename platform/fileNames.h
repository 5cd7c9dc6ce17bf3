// Files moved, removed and listed by name, for the record's rotation and
// the pruning of old failure records.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Renames `from` to `to`, replacing a file there. False when it could not.
bool renameFile(const std::string& from, const std::string& to);
// Removes the file at `path`; true when nothing is there afterwards.
bool removeFile(const std::string& path);
// The names (not paths) of the regular files in `dir`; none when it cannot
// be read.
std::vector<std::string> filesIn(const std::string& dir);

}  // namespace platform
