// The simulated radio's frame decoder: any bytes as what a host writes.
// Decoding must never crash, bytes come only between a frame's mode byte and
// its end, and no chunk is longer than a relay frame may carry. Then the
// same input as the data of one send, framed the way a host frames it, must
// decode back to exactly those bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzzerCommon.h"
#include "sim/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using sim::wire::FrameDecoder;
    FrameDecoder d;
    bool inChunk = false;
    for (std::size_t i = 0; i < size; ++i) {
        switch (d.feed(data[i])) {
        case FrameDecoder::Event::Mode:
            KT_FUZZ_CHECK(!inChunk);
            inChunk = true;
            break;
        case FrameDecoder::Event::Byte:
            KT_FUZZ_CHECK(inChunk);
            break;
        case FrameDecoder::Event::End:
            KT_FUZZ_CHECK(inChunk);
            KT_FUZZ_CHECK(d.chunkBytes() > 0 && d.chunkBytes() <= sim::wire::kMaxChunkBytes);
            KT_FUZZ_CHECK(d.idle());
            inChunk = false;
            break;
        case FrameDecoder::Event::Error:
            KT_FUZZ_CHECK(!d.error().empty());
            inChunk = false;
            d.reset();
            break;
        case FrameDecoder::Event::None: break;
        }
    }

    // A host never makes an empty send.
    if (size < 2) return 0;
    const std::uint8_t mode = data[0] % 3;
    const auto frames = sim::wire::relayFrames(mode, data + 1, size - 1);
    FrameDecoder round;
    std::vector<std::uint8_t> restored;
    std::size_t ends = 0;
    for (const auto& frame : frames) {
        KT_FUZZ_CHECK(frame.size() <= sim::wire::kRelayHeader.size() + 2 + sim::wire::kMaxChunkBytes);
        for (std::uint8_t b : frame) {
            const FrameDecoder::Event e = round.feed(b);
            KT_FUZZ_CHECK(e != FrameDecoder::Event::Error);
            if (e == FrameDecoder::Event::Mode) KT_FUZZ_CHECK(round.mode() == mode);
            if (e == FrameDecoder::Event::Byte) restored.push_back(round.value());
            if (e == FrameDecoder::Event::End) ++ends;
        }
    }
    KT_FUZZ_CHECK(ends == frames.size());
    KT_FUZZ_CHECK(!round.escapeOpen());
    KT_FUZZ_CHECK(restored == std::vector<std::uint8_t>(data + 1, data + size));
    return 0;
}
