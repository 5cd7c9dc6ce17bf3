// The rate a host sets on the radio's pseudo-terminal as a number (BOTHER),
// as wine 10 does for every rate, read back on the radio's side.
#include <gtest/gtest.h>

#include <asm/termbits.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "sim/ptySpeed.h"

namespace {

struct PtyPair {
    int master = -1;
    int slave = -1;
    PtyPair() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    }
    ~PtyPair() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
    // Sets the host's side as a termios2 caller does: `cbaud` is BOTHER with
    // the rate in the speed fields, or a named speed.
    bool set(tcflag_t cbaud, speed_t rate) const {
        termios2 t{};
        if (ioctl(slave, TCGETS2, &t) != 0) return false;
        t.c_cflag = (t.c_cflag & ~CBAUD) | cbaud;
        t.c_ospeed = t.c_ispeed = rate;
        return ioctl(slave, TCSETS2, &t) == 0;
    }
};

TEST(PtySpeed, ARateSetAsANumberIsReadOnTheRadiosSideANamedOneIsLeftToTermios) {
    PtyPair pty;
    ASSERT_GE(pty.slave, 0);
    const struct {
        tcflag_t cbaud;
        speed_t rate;
        std::uint32_t read;
    } cases[] = {{BOTHER, 9600, 9600}, {BOTHER, 38400, 38400}, {BOTHER, 250000, 250000}, {B38400, 38400, 0}};
    for (const auto& c : cases) {
        ASSERT_TRUE(pty.set(c.cbaud, c.rate)) << c.rate;
        EXPECT_EQ(sim::numberedOutputBaud(pty.master), c.read) << std::oct << c.cbaud << std::dec << " " << c.rate;
    }
    EXPECT_EQ(sim::numberedOutputBaud(-1), 0u);
}

}  // namespace
