// Whole small files: read in one go, and replaced in one go so that a reader
// (or a crash) sees either the old contents or the new, never a mixture or a
// file cut short.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace platform {

enum class FileRead { Ok, Missing, Failed };

// More than any settings file ever holds: a bigger file is refused unread,
// so a wrong name (a disk image, a log) cannot take the memory.
inline constexpr std::size_t kWholeFileLimit = std::size_t{1} << 20;
inline constexpr const char* kWholeFileLimitText = "1 MiB";

// Reads the whole file at `path` into `bytes`. Missing when nothing exists at
// the path; Failed when something is there that cannot be read (permission,
// a directory, a FIFO or device, a loop of links, a file larger than
// kWholeFileLimit, an I/O error), with the reason in `reason` when given
// ("it is a directory"). The system's null device reads as an empty file,
// so naming it means "no settings". `bytes` is emptied unless the result is
// Ok.
FileRead readWholeFile(const std::string& path, std::string& bytes, std::string* reason = nullptr);

// What became of a replacement, with the reason when it did not happen.
struct FileWrite {
    enum class Outcome {
        Written,
        Refused,  // the file at the path is not one we may replace
        Failed,   // a step of the replacement failed
    };
    Outcome outcome = Outcome::Written;
    int osError = 0;     // the failed step's errno (Win32 error on Windows), 0 for a refusal
    std::string reason;  // for the user: "/x/kt6143r.INI is read-only"
    bool ok() const { return outcome == Outcome::Written; }
    explicit operator bool() const { return ok(); }
};

// Whether replaceWholeFile(path) would go ahead. It replaces only
//  - nothing (a new file is made), or
//  - a regular file that belongs to this user and has its owner's write bit
//    (a read-only file stays as it is, even for root), reached directly or
//    through symbolic links that all belong to this user.
// A link of another user, a link to nothing, a link to a file of another
// user, a directory or any other kind of file is refused. Run as root, the
// directories of the path are held to the same rule: a link among them is
// followed only where root owns it and the directory it leads to.
FileWrite checkReplaceable(const std::string& path);

// Replaces the file at `path` with `bytes`, after the checks above: writes a
// temporary file in the same directory, flushes it to the disk and renames
// it over the old one. An existing file keeps its permission bits; a new one
// gets the usual bits for new files (0666 less the umask). When `path` is a
// link, the file it leads to is replaced and the link stays. On a refusal or
// failure the old file is untouched and no temporary file is left.
FileWrite replaceWholeFile(const std::string& path, std::string_view bytes);

// Whole files kept in memory instead of on the disk, by path, for fuzz
// targets and tests that read and replace many files a second: while a
// table is in use, the three calls above read and replace its entries (a
// path it lacks is missing) and touch no file. Null: the real files.
using MemoryFiles = std::map<std::string, std::string>;
void useMemoryFiles(MemoryFiles* files);
MemoryFiles* memoryFilesInUse();

}  // namespace platform
