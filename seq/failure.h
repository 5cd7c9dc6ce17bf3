// Why a write failed, beyond its error code: what kind of failure, in which
// state, which byte came instead of the awaited one, which block was out,
// and the link's own reason (with the system's error number) where the
// link was the one that failed. The engine keeps the last one until the
// next write starts; callers show it however they like.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/serialDevice.h"

namespace seq {

enum class Cause : std::uint8_t {
    None,
    OpenFailed,   // the port could not be opened
    LineFailed,   // a modem line could not be set
    Timeout,      // the awaited reply did not come in time
    WrongByte,    // another byte came instead of the awaited one
    DeviceGone,   // the device vanished: unplugged, hung up
    WriteFailed,  // a write came up short or ran out of time
};

// "open failed", "line failed", "timeout", "wrong byte", "device gone",
// "write failed"; "none".
const char* causeName(Cause cause);

struct Failure {
    Cause cause = Cause::None;
    std::int32_t errorCode = 0;                // as step() returned it
    std::int32_t state = 0;                    // the state whose step failed
    std::optional<std::uint8_t> expected;      // the reply awaited there, if one byte is
    std::optional<std::uint8_t> received;      // WrongByte: what came
    std::optional<std::int32_t> blockAddress;  // the block out when it failed (state 33)
    platform::SerialStatus link;               // the link's reason, for the causes the link raises
    explicit operator bool() const { return cause != Cause::None; }
};

// One line for people: "timeout waiting for 0xFB in state 33 (RomW_Data),
// block 0x01F380", "device gone in state 25: read /dev/ttyUSB0 (hung up):
// Input/output error". `stateName` may be empty.
std::string describe(const Failure& failure, std::string_view stateName = {});

}  // namespace seq
