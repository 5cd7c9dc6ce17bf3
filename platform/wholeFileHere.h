// The system's half of platform/wholeFile.h (posix/, win/): the same three
// calls on real files, for a name that is not empty, while no memory files
// are in use.
#pragma once

#include <string>
#include <string_view>

#include "platform/wholeFile.h"

namespace platform::here {

// Why a file past kWholeFileLimit is not read.
std::string wholeFileTooLarge();

FileRead readWholeFile(const std::string& path, std::string& bytes, std::string* reason);
FileWrite checkReplaceable(const std::string& path);
FileWrite replaceWholeFile(const std::string& path, std::string_view bytes);

}  // namespace platform::here
