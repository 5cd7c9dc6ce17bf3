#include "platform/posix/pathWalk.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <deque>
#include <vector>

namespace platform::posix {

namespace {

constexpr int kMaxLinks = 40;           // as the kernel allows in one path
constexpr long kProcFsMagic = 0x9fa0;  // statfs's f_type of /proc

std::deque<std::string> componentsOf(const std::string& path) {
    std::deque<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start) parts.emplace_back(path, start, end - start);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

int openDirectory(int at, const char* name) {
    return ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::string joined(const std::string& walked, const std::string& name) {
    if (walked.empty()) return name;
    return walked.back() == '/' ? walked + name : walked + "/" + name;
}

bool onProcFs(int dir) {
    struct statfs fs {};
    return ::fstatfs(dir, &fs) == 0 && static_cast<long>(fs.f_type) == kProcFsMagic;
}

// A link followed: once its text is walked (when no more than `remaining`
// components are left), the directory reached must be root's.
struct OwedCheck {
    std::size_t remaining;
    std::string link;
};

}  // namespace

bool walkAsRoot(const std::string& path, WalkedPath& out) {
    out = WalkedPath{};
    int dir = -1;
    const auto closeDir = [&] {
        if (dir >= 0) ::close(dir);
        dir = -1;
    };
    const auto fail = [&](int err) {
        closeDir();
        out.osError = err;
        return false;
    };
    const auto refuse = [&](std::string why) {
        closeDir();
        out.refused = true;
        out.why = std::move(why);
        return false;
    };
    if (path.empty()) return fail(ENOENT);

    std::deque<std::string> parts = componentsOf(path);
    std::string walked = path.front() == '/' ? "/" : "";
    dir = openDirectory(AT_FDCWD, path.front() == '/' ? "/" : ".");
    if (dir < 0) return fail(errno);
    std::vector<OwedCheck> owed;
    int links = 0;

    // Settles the checks whose link has been walked to its end.
    const auto settle = [&](bool atEnd) {
        while (!owed.empty() && (atEnd || parts.size() <= owed.back().remaining)) {
            struct stat st {};
            if (::fstat(dir, &st) != 0) return fail(errno);
            if (st.st_uid != 0) return refuse(owed.back().link + " leads into a directory of another user");
            owed.pop_back();
        }
        return true;
    };

    while (!parts.empty()) {
        const std::string part = std::move(parts.front());
        parts.pop_front();
        const bool last = parts.empty();
        if (part == "." || part == "..") {
            if (last) return fail(EISDIR);
            if (part == ".") continue;
            const int up = openDirectory(dir, "..");
            if (up < 0) return fail(errno);
            closeDir();
            dir = up;
            walked = joined(walked, part);
            if (!settle(false)) return false;
            continue;
        }

        struct stat st {};
        if (::fstatat(dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int err = errno;
            if (err == ENOENT && last) {  // a new file
                if (!settle(true)) return false;
                out.dir = dir;
                out.name = part;
                return true;
            }
            return fail(err);
        }

        if (S_ISLNK(st.st_mode)) {
            const std::string link = joined(walked, part);
            if (++links > kMaxLinks) return fail(ELOOP);
            if (last && onProcFs(dir)) {
                if (!settle(true)) return false;
                out.dir = dir;
                out.name = part;
                out.procLink = true;
                return true;
            }
            if (st.st_uid != 0) return refuse(link + " is a link that belongs to another user");
            char text[PATH_MAX];
            const ssize_t n = ::readlinkat(dir, part.c_str(), text, sizeof text);
            if (n < 0) return fail(errno);
            if (n == 0 || static_cast<std::size_t>(n) >= sizeof text) return fail(n == 0 ? ENOENT : ENAMETOOLONG);
            const std::string target(text, static_cast<std::size_t>(n));
            owed.push_back({parts.size(), link});
            const std::deque<std::string> more = componentsOf(target);
            parts.insert(parts.begin(), more.begin(), more.end());
            if (target.front() == '/') {
                const int root = openDirectory(AT_FDCWD, "/");
                if (root < 0) return fail(errno);
                closeDir();
                dir = root;
                walked.assign(1, '/');  // assign: GCC 12 warns of a false overlap in = "/"
            }
            if (parts.empty()) return fail(EISDIR);  // a link to "/"
            continue;
        }

        if (last) {
            if (!settle(true)) return false;
            out.dir = dir;
            out.name = part;
            return true;
        }
        if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
        // O_NOFOLLOW: a link swapped in since the look above is not followed.
        const int next = openDirectory(dir, part.c_str());
        if (next < 0) return fail(errno == ELOOP ? ENOTDIR : errno);
        closeDir();
        dir = next;
        walked = joined(walked, part);
        if (!settle(false)) return false;
    }
    return fail(EISDIR);  // "/", "." and the like
}

}  // namespace platform::posix
