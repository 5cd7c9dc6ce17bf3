// The line rate a host set on a pseudo-terminal as a plain number: Linux's
// BOTHER form (termios2), which wine 10 uses for every rate it sets, where
// the termios speed names no rate of its own.
#pragma once

#include <cstdint>

namespace sim {

// The rate in bits per second when `fd`'s output speed is set as a number,
// 0 when it is one of the named speeds (B9600, ...) or cannot be read.
std::uint32_t numberedOutputBaud(int fd);

}  // namespace sim
