// Port settings as termios values. Every function here works on a value
// only; the device applies the result with one tcsetattr and then reads
// back what the driver took.
#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>

#include "platform/serialDevice.h"

namespace platform::posix {

// Raw bytes: no echo, no canonical lines, no signals, no CR/LF translation,
// no output processing, no software or hardware flow control, the receiver
// on, modem status lines ignored, the lines left alone on close, and reads
// that return at once (VMIN = VTIME = 0).
void makeRaw(termios& t);

// Each returns false, leaving `t` as it was, for a value the termios
// interface cannot express.
bool setDataBits(termios& t, std::uint8_t bits);  // 5..8
void setParity(termios& t, Parity parity, bool check);
// termios has no 1.5 stop bits: 1.5 sets two stop bits, which UARTs send as
// 1.5 with 5 data bits.
void setStopBits(termios& t, StopBits stopBits);
bool setFlowControl(termios& t, const PortConfig& config);
bool setBaudRate(termios& t, std::uint32_t baudRate);  // standard rates only

// The speed_t constant of a standard rate.
std::optional<speed_t> speedConstant(std::uint32_t baudRate);

// All of the above on top of `t`; an Unsupported status names the setting.
SerialStatus buildTermios(const PortConfig& config, termios& t);

// The first setting that `got` does not carry as `want` has it, or null
// when the driver took everything that matters.
const char* firstDifference(const termios& want, const termios& got);

}  // namespace platform::posix
