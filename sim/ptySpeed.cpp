// Apart from ptyRadio.cpp: <asm/termbits.h> and <termios.h> define the same
// names and cannot share a file.
#include "sim/ptySpeed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace sim {

std::uint32_t numberedOutputBaud(int fd) {
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0 || (t.c_cflag & CBAUD) != BOTHER) return 0;
    return t.c_ospeed;
}

}  // namespace sim
