// The portable half of whole files: a name that is empty, and the files
// kept in memory, are handled here alike for every system; the system's
// half (posix/, win/) does the rest on real files.
#include "platform/wholeFile.h"

#include <atomic>

#include "platform/wholeFileHere.h"

namespace platform {

namespace {

std::atomic<MemoryFiles*> g_memoryFiles{nullptr};

FileWrite noName() { return {FileWrite::Outcome::Refused, 0, "no file name"}; }

}  // namespace

void useMemoryFiles(MemoryFiles* files) { g_memoryFiles.store(files); }
MemoryFiles* memoryFilesInUse() { return g_memoryFiles.load(); }

std::string here::wholeFileTooLarge() {
    return std::string("it is larger than ") + kWholeFileLimitText + ", more than any settings file holds";
}

FileRead readWholeFile(const std::string& path, std::string& bytes, std::string* reason) {
    bytes.clear();
    if (reason) reason->clear();
    if (const MemoryFiles* memory = memoryFilesInUse()) {
        const auto it = memory->find(path);
        if (it == memory->end()) return FileRead::Missing;
        if (it->second.size() > kWholeFileLimit) {
            if (reason) *reason = here::wholeFileTooLarge();
            return FileRead::Failed;
        }
        bytes = it->second;
        return FileRead::Ok;
    }
    return here::readWholeFile(path, bytes, reason);
}

FileWrite checkReplaceable(const std::string& path) {
    if (path.empty()) return noName();
    if (memoryFilesInUse()) return {};
    return here::checkReplaceable(path);
}

FileWrite replaceWholeFile(const std::string& path, std::string_view bytes) {
    if (path.empty()) return noName();
    if (MemoryFiles* memory = memoryFilesInUse()) {
        (*memory)[path] = std::string(bytes);
        return {};
    }
    return here::replaceWholeFile(path, bytes);
}

}  // namespace platform
