#include "platform/posix/termiosSettings.h"

#include <string>

namespace platform::posix {

namespace {

struct Rate {
    std::uint32_t baud;
    speed_t speed;
};

constexpr Rate kRates[] = {
    {50, B50},         {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},       {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},     {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},   {115200, B115200},   {230400, B230400},
#ifdef B460800
    {460800, B460800}, {500000, B500000},   {576000, B576000},   {921600, B921600},   {1000000, B1000000},
    {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
#endif
};

#ifdef CMSPAR
constexpr tcflag_t kMarkSpace = CMSPAR;
#else
constexpr tcflag_t kMarkSpace = 0;
#endif

#ifdef CRTSCTS
constexpr tcflag_t kHardwareFlow = CRTSCTS;
#else
constexpr tcflag_t kHardwareFlow = 0;
#endif

constexpr tcflag_t kInputBits = IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK;
constexpr tcflag_t kControlBits = CSIZE | PARENB | PARODD | kMarkSpace | CSTOPB | kHardwareFlow | CLOCAL | CREAD | HUPCL;
constexpr tcflag_t kLocalBits = ECHO | ECHONL | ICANON | ISIG | IEXTEN;

SerialStatus refused(const std::string& what) { return {SerialError::Unsupported, 0, what}; }

}  // namespace

void makeRaw(termios& t) {
    t.c_iflag &= ~kInputBits;
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~kLocalBits;
    t.c_cflag &= ~(HUPCL | kHardwareFlow);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
}

bool setDataBits(termios& t, std::uint8_t bits) {
    tcflag_t size;
    switch (bits) {
        case 5: size = CS5; break;
        case 6: size = CS6; break;
        case 7: size = CS7; break;
        case 8: size = CS8; break;
        default: return false;
    }
    t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | size;
    return true;
}

void setParity(termios& t, Parity parity, bool check) {
    t.c_cflag &= ~(PARENB | PARODD | kMarkSpace);
    switch (parity) {
        case Parity::None: break;
        case Parity::Even: t.c_cflag |= PARENB; break;
        case Parity::Odd: t.c_cflag |= PARENB | PARODD; break;
        case Parity::Mark: t.c_cflag |= PARENB | PARODD | kMarkSpace; break;
        case Parity::Space: t.c_cflag |= PARENB | kMarkSpace; break;
    }
    if (check)
        t.c_iflag |= INPCK;
    else
        t.c_iflag &= ~static_cast<tcflag_t>(INPCK);
}

void setStopBits(termios& t, StopBits stopBits) {
    if (stopBits == StopBits::One)
        t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    else
        t.c_cflag |= CSTOPB;
}

bool setFlowControl(termios& t, const PortConfig& c) {
    // termios knows RTS/CTS only as one pair (either half turns it on) and
    // nothing of DSR or DTR flow or of RTS that follows the transmitter.
    if (c.dsrFlow || c.rts == LineControl::Toggle || c.dtr == LineControl::Handshake ||
        c.dtr == LineControl::Toggle)
        return false;
    const bool hardware = c.ctsFlow || c.rts == LineControl::Handshake;
    if (hardware && kHardwareFlow == 0) return false;
    t.c_cflag &= ~kHardwareFlow;
    if (hardware) t.c_cflag |= kHardwareFlow;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (c.xonXoffOut) t.c_iflag |= IXON;
    if (c.xonXoffIn) t.c_iflag |= IXOFF;
    t.c_cc[VSTART] = static_cast<cc_t>(c.xonChar);
    t.c_cc[VSTOP] = static_cast<cc_t>(c.xoffChar);
    return true;
}

std::optional<speed_t> speedConstant(std::uint32_t baudRate) {
    for (const Rate& r : kRates)
        if (r.baud == baudRate) return r.speed;
    return std::nullopt;
}

bool setBaudRate(termios& t, std::uint32_t baudRate) {
    const std::optional<speed_t> speed = speedConstant(baudRate);
    if (!speed) return false;
    termios next = t;
    if (cfsetispeed(&next, *speed) != 0 || cfsetospeed(&next, *speed) != 0) return false;
    t = next;
    return true;
}

SerialStatus buildTermios(const PortConfig& c, termios& t) {
    termios next = t;
    makeRaw(next);
    if (!setDataBits(next, c.dataBits)) return refused(std::to_string(c.dataBits) + " data bits");
    setParity(next, c.parity, c.parityCheck);
    setStopBits(next, c.stopBits);
    if (!setFlowControl(next, c)) return refused("flow control or line mode");
    if (!setBaudRate(next, c.baudRate)) return refused("baud rate " + std::to_string(c.baudRate));
    t = next;
    return {};
}

const char* firstDifference(const termios& want, const termios& got) {
    if (cfgetospeed(&want) != cfgetospeed(&got) || cfgetispeed(&want) != cfgetispeed(&got)) return "baud rate";
    if ((want.c_cflag & CSIZE) != (got.c_cflag & CSIZE)) return "data bits";
    if ((want.c_cflag & (PARENB | PARODD | kMarkSpace)) != (got.c_cflag & (PARENB | PARODD | kMarkSpace)))
        return "parity";
    if ((want.c_cflag & CSTOPB) != (got.c_cflag & CSTOPB)) return "stop bits";
    if ((want.c_cflag & kHardwareFlow) != (got.c_cflag & kHardwareFlow)) return "hardware flow control";
    if ((want.c_cflag & kControlBits) != (got.c_cflag & kControlBits)) return "line mode";
    if ((want.c_iflag & kInputBits) != (got.c_iflag & kInputBits)) return "input mode";
    if ((want.c_oflag & OPOST) != (got.c_oflag & OPOST)) return "output mode";
    if ((want.c_lflag & kLocalBits) != (got.c_lflag & kLocalBits)) return "local mode";
    if (want.c_cc[VMIN] != got.c_cc[VMIN] || want.c_cc[VTIME] != got.c_cc[VTIME]) return "read timing";
    if ((want.c_iflag & (IXON | IXOFF)) &&
        (want.c_cc[VSTART] != got.c_cc[VSTART] || want.c_cc[VSTOP] != got.c_cc[VSTOP]))
        return "flow characters";
    return nullptr;
}

}  // namespace platform::posix
