// Where root writes a file that a user named: the path walked one component
// at a time, each directory opened relative to the one before it and never
// through a link that the kernel follows on its own, so that nothing another
// user plants or swaps in along the way can send the write elsewhere.
#pragma once

#include <string>

namespace platform::posix {

struct WalkedPath {
    int dir = -1;          // the directory that holds the file (O_PATH); the caller closes it
    std::string name;      // the file's name in `dir`: no link, or nothing there yet
    bool procLink = false;  // `name` is one of the kernel's own links in /proc (/dev/stdout's end)
    bool refused = false;  // a refusal (in `why`) rather than a failure of the system (`osError`)
    int osError = 0;
    std::string why;       // "nd/dirlink is a link that belongs to another user"
};

// Walks `path` from the root directory or the working directory. A link,
// wherever it stands in the path, is followed only when root owns it and
// the directory it leads to (for a link to a file, the directory that holds
// the file); its own text is walked by the same rules. The last component's
// links are followed likewise, so the file that `name` names is never a
// link: the caller opens it with O_NOFOLLOW, and a link put there after the
// walk makes that open fail. A link of the kernel's in a /proc directory
// (the end of /dev/stdout, /dev/fd/N) is left for the caller to open as it
// is. False when the walk cannot end, `dir` then closed.
bool walkAsRoot(const std::string& path, WalkedPath& out);

}  // namespace platform::posix
