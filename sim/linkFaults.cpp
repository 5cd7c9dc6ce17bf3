// Which step of the protocol a host write belongs to, so that a fault row
// such as vanish@block:12 fires on exactly that request: the front end asks
// before each write that starts at a message boundary.
#include "sim/radioImpl.h"

namespace sim {

// True between requests, which is when a fault may fire. The boot commands are raw bytes, so
// bootPos tells; framed steps also need msg to be empty, because a request longer than one frame
// keeps its first part there while the decoder is already idle again.
bool Radio::Impl::boundary() const {
    switch (phase) {
        case Phase::Idle:
        case Phase::Done:
            return false;
        case Phase::Boot1:
        case Phase::Boot2:
            return bootPos == 0;
        default:
            return decoder.idle() && !decoder.escapeOpen() && msg.empty();
    }
}

// Names the step from the current phase, before the radio has taken any of the bytes.
// identityIndex runs down from 3 to 0, so 4 - identityIndex counts the queries up from 1 to 4.
std::optional<std::pair<Step, std::uint32_t>> Radio::Impl::classify(const std::uint8_t* bytes,
                                                                    std::size_t n) const {
    switch (phase) {
        case Phase::Boot1: return std::pair{Step::Boot, 1u};
        case Phase::Boot2: return std::pair{Step::Boot, 2u};
        case Phase::Sync: return std::pair{Step::Sync, 1u};
        case Phase::Start: return std::pair{Step::Start, 1u};
        case Phase::Bitrate1: return std::pair{Step::Bitrate, 1u};
        case Phase::Bitrate2: return std::pair{Step::Bitrate, 2u};
        case Phase::Identity: return std::pair{Step::Identity, static_cast<std::uint32_t>(4 - identityIndex)};
        case Phase::Accept: return std::pair{Step::Accept, 1u};
        case Phase::Final: return std::pair{Step::Release, 1u};
        case Phase::Blocks: {
            // The packet type is the third restored byte of the first frame.
            wire::FrameDecoder d;
            // Blocks and the sum share one phase, so the bytes are read ahead with a scratch
            // decoder, which leaves the state of the real one alone. A write too short to show its
            // type counts as a block.
            std::size_t restored = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const auto ev = d.feed(bytes[i]);
                if (ev == wire::FrameDecoder::Event::Byte && ++restored == 3) {
                    if (d.value() == wire::kPacketSum) return std::pair{Step::Sum, 1u};
                    break;
                }
                if (ev == wire::FrameDecoder::Event::Error || ev == wire::FrameDecoder::Event::End) break;
            }
            // blocks holds the accepted ones: after 11 of them the next request is block:12.
            return std::pair{Step::Block, blocks + 1};
        }
        default:
            return std::nullopt;
    }
}

bool Radio::atMessageBoundary() const { return d_->boundary(); }

LinkFault Radio::linkFaultFor(const std::uint8_t* bytes, std::size_t n, std::uint64_t t) {
    LinkFault out;
    bool any = false;
    for (const Fault& f : d_->options.faults.rows)
        any = any || f.kind == FaultKind::Vanish || f.kind == FaultKind::Stuck;
    if (!any || !d_->boundary()) return out;
    const auto slot = d_->classify(bytes, n);
    if (!slot) return out;
    // The first matching Vanish or Stuck row decides and later rows are not looked at.
    for (const Fault& f : d_->options.faults.rows) {
        if ((f.kind != FaultKind::Vanish && f.kind != FaultKind::Stuck) || !f.matches(slot->first, slot->second))
            continue;
        const std::string label = std::string(stepName(slot->first)) + ":" + std::to_string(slot->second);
        if (f.kind == FaultKind::Vanish) {
            d_->note(EventKind::Fault, "device vanished at " + label, t);
            out.kind = LinkFault::Kind::Vanish;
        } else {
            d_->note(EventKind::Fault, "transmit queue stuck at " + label, t);
            out.kind = LinkFault::Kind::Stuck;
            // Without a value in the row, stuckBytes keeps its default.
            if (f.hasValue) out.stuckBytes = f.value;
        }
        return out;
    }
    return out;
}

}  // namespace sim
