#include "platform/wholeFile.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<MemoryFiles*> g_memoryFiles{nullptr};

}  // namespace

void useMemoryFiles(MemoryFiles* files) { g_memoryFiles.store(files); }
MemoryFiles* memoryFilesInUse() { return g_memoryFiles.load(); }

}  // namespace platform
