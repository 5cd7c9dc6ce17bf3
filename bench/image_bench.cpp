// What a write reads from the image store: the 16-bit sum over the whole
// address space (shown at Standby and sent after the blocks) and, per block,
// a blank test and a copy of 128 bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "image/imageStore.h"
#include "seq/storedImage.h"

namespace {

const image::ImageStore& loadedStore() {
    static image::ImageStore* store = [] {
        auto* s = new image::ImageStore;
        const StoredImage& image = builtInImage();
        const std::int32_t count = image.lastAddress - image.firstAddress + 1;
        std::uint8_t* p = s->reserve(image.firstAddress, count);
        std::memcpy(p, image.scrambled, static_cast<std::size_t>(count));
        unscramble(p, count);
        return s;
    }();
    return *store;
}

void BM_SumOfTheAddressSpace(benchmark::State& state) {
    const image::ImageStore& s = loadedStore();
    for (auto _ : state) benchmark::DoNotOptimize(s.sum(0, 0x3FFFF));
    state.SetBytesProcessed(state.iterations() * 0x40000);
}
BENCHMARK(BM_SumOfTheAddressSpace)->Unit(benchmark::kMicrosecond);

void BM_IsBlankOfOneBlock(benchmark::State& state) {
    const image::ImageStore& s = loadedStore();
    // A blank block must be read to its end; a non-blank one stops early.
    const std::int32_t address = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(s.isBlank(address, 128));
}
BENCHMARK(BM_IsBlankOfOneBlock)->Arg(0x1C000)->Arg(0x26B00);

void BM_CopyOutOfOneBlock(benchmark::State& state) {
    const image::ImageStore& s = loadedStore();
    std::uint8_t out[128];
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.copyOut(0x26B00, 128, out));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 128);
}
BENCHMARK(BM_CopyOutOfOneBlock);

// Start-up: copying and unscrambling the stored bytes into a fresh store.
void BM_LoadBuiltInImage(benchmark::State& state) {
    const StoredImage& image = builtInImage();
    const std::int32_t count = image.lastAddress - image.firstAddress + 1;
    image::ImageStore s;
    for (auto _ : state) {
        s.clear(0xFF);
        std::uint8_t* p = s.reserve(image.firstAddress, count);
        std::memcpy(p, image.scrambled, static_cast<std::size_t>(count));
        unscramble(p, count);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LoadBuiltInImage)->Unit(benchmark::kMicrosecond);

}  // namespace
