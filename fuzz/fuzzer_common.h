// Shared by the fuzz targets. A target states what must hold for every input
// with KT_FUZZ_CHECK; a broken property aborts, which libFuzzer records as a
// crash with its input and the corpus replay reports as a failed test. assert()
// would vanish in release builds, where the replay also runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define KT_FUZZ_CHECK(cond)                                                          \
    do {                                                                             \
        if (!(cond)) {                                                               \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                            \
        }                                                                            \
    } while (0)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
