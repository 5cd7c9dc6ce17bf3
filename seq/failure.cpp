/*
 * Turns a failure record into one line of text, appended from left to right: cause, bytes
 * involved, state, block address and link reason. Optional parts appear only when their fields are
 * set.
 */
#include "seq/failure.h"

#include <cstdio>

namespace seq {

namespace {

std::string hexByte(std::uint8_t b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(b));
    return text;
}

}  // namespace

const char* causeName(Cause cause) {
    switch (cause) {
    case Cause::None: return "none";
    case Cause::OpenFailed: return "open failed";
    case Cause::LineFailed: return "line failed";
    case Cause::Timeout: return "timeout";
    case Cause::WrongByte: return "wrong byte";
    case Cause::DeviceGone: return "device gone";
    case Cause::WriteFailed: return "write failed";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "none";
}

std::string describe(const Failure& f, std::string_view stateName) {
    if (!f) return "no failure";
    std::string s = causeName(f.cause);
    // With received 0x15 and expected 0xFB this gives "wrong byte 0x15 instead of 0xFB"; without a
    // received byte only the cause name stays.
    if (f.cause == Cause::WrongByte && f.received) {
        s += " " + hexByte(*f.received);
        if (f.expected) s += " instead of " + hexByte(*f.expected);
    } else if (f.cause == Cause::Timeout) {
        s += f.expected ? " waiting for " + hexByte(*f.expected) : std::string(" waiting for a reply");
    }
    s += " in state " + std::to_string(f.state);
    if (!stateName.empty()) s += " (" + std::string(stateName) + ")";
    if (f.blockAddress) {
        // At most 19 bytes are needed: 10 of fixed text, 8 hex digits and the terminator.
        char block[24];
        std::snprintf(block, sizeof block, ", block 0x%06X", static_cast<unsigned>(*f.blockAddress));
        s += block;
    }
    if (!f.link.ok()) s += ": " + platform::describeStatus(f.link);
    return s;
}

}  // namespace seq
