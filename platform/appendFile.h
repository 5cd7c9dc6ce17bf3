// Files the user names for the program to write into as it goes (a report,
// a trace): opened for appending, written a piece at a time, every failure
// kept with the system's reason.
//
// Run as root, the program writes where the user asked and nowhere a
// planted link leads: every part of the path may be a link only if root
// owns it and the directory it leads to, the path is walked one directory
// at a time so nothing swapped in behind the walk counts, the file is opened
// without following a link, and it must be root's own (a device such as
// /dev/null aside). Other users' own permissions already decide for them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile() { close(); }
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Opens `path` for appending, making it (0666 less the umask) when it
    // is missing; a file open already is closed first. False, with
    // failure() saying why, when it cannot be opened or is refused. The
    // failures call the file `label` ("cannot write report file 'r.jsonl':
    // No space left on device").
    bool open(const std::string& path, const std::string& label = "file");
    bool isOpen() const { return handle_ != kNone; }
    // Appends `bytes` whole. False, with failure(), when the system took
    // less; what it took of them is taken back out where the system allows,
    // so the file never ends in half a line.
    bool append(std::string_view bytes);
    void close();

    // The file's size when it was opened, and the bytes appended since.
    std::uint64_t sizeAtOpen() const { return sizeAtOpen_; }
    std::uint64_t appended() const { return appended_; }
    // The last failure: the path and the system's reason; empty after a
    // success of open() and before any failure of append().
    const std::string& failure() const { return failure_; }
    int osError() const { return osError_; }

private:
    static constexpr std::intptr_t kNone = -1;
    void fail(int osError, const std::string& what);
    // The operating system's half (posix/, win/): opens path_ into handle_
    // (sizeAtOpen_ set), or says why not; writes all of `bytes`, counting
    // them into appended_, or says why not.
    bool openHere();
    bool appendHere(std::string_view bytes);

    std::intptr_t handle_ = kNone;  // a descriptor, or a HANDLE on Windows
    std::string path_;
    std::string name_;  // the label and the path, as failures name the file
    std::uint64_t sizeAtOpen_ = 0;
    std::uint64_t appended_ = 0;
    std::string failure_;
    int osError_ = 0;
};

}  // namespace platform
