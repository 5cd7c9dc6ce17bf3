// INI settings files, read and written the way the classic profile
// functions do: "[Section]" lines, "key=value" lines, section and key names
// compared without regard to case, blanks around names and values ignored.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/wholeFile.h"

namespace platform {

// The value of `key` in `section`, or nothing when the file, the section or
// the key is missing.
std::optional<std::string> readSetting(const std::string& path, const std::string& section,
                                       const std::string& key);

// Every entry of `section`, read in one pass: keys in lower case, each with
// the value readSetting() would give for it. Empty when the file or the
// section is missing.
std::map<std::string, std::string> readSection(const std::string& path, const std::string& section);

// The value as an integer: decimal, or hexadecimal after "0x", "0X" or "$".
// Any other text, an empty value or a missing one gives `defaultValue`.
int readSettingInt(const std::string& path, const std::string& section, const std::string& key,
                   int defaultValue);

// Sets `key` in `section`, creating the file and the section when absent.
// Every other line of the file stays exactly as it was. The file is replaced
// through a temporary file and a rename, so a crash never leaves it cut off.
// Only a file that replaceWholeFile() may replace is written; the result
// says why not otherwise.
FileWrite writeSetting(const std::string& path, const std::string& section, const std::string& key,
                       const std::string& value);

}  // namespace platform
