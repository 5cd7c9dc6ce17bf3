// Shared by the fuzz targets. A target states what must hold for every input
// with KT_FUZZ_CHECK; a broken property aborts, which libFuzzer records as a
// crash with its input and the corpus replay reports as a failed test. assert()
// would vanish in release builds, where the replay also runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#define KT_FUZZ_CHECK(cond)                                                          \
    do {                                                                             \
        if (!(cond)) {                                                               \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                            \
        }                                                                            \
    } while (0)

// One scratch directory per process for targets that read files; the files
// named through it and the directory go when it does.
class FuzzScratchDir {
public:
    explicit FuzzScratchDir(const char* stem) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + stem + "-XXXXXX";
        if (::mkdtemp(pattern.data())) dir_ = pattern;
    }
    ~FuzzScratchDir() {
        if (dir_.empty()) return;
        for (const std::string& f : files_) ::unlink(f.c_str());
        ::rmdir(dir_.c_str());
    }
    FuzzScratchDir(const FuzzScratchDir&) = delete;
    FuzzScratchDir& operator=(const FuzzScratchDir&) = delete;
    bool ok() const { return !dir_.empty(); }
    // The path of `name` in the directory.
    std::string file(const std::string& name) {
        files_.push_back(dir_ + "/" + name);
        return files_.back();
    }

private:
    std::string dir_;
    std::vector<std::string> files_;
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
