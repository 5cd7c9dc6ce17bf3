// How the port works: the object keeps its own image of the whole port state
// (baud rate, a control-block flag word, byte format, special characters)
// and every setter rebuilds a PortConfig from that image and applies it in
// full, so the device never has to merge partial changes. Outgoing bytes
// wait in txQueue_ until the pump finds the driver's transmit queue empty;
// then at most one transmit buffer's worth goes out in one timed write.
#include "link/serialLink.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/codepage.h"

namespace {

constexpr std::int32_t kTimerStop = -1;
constexpr std::uint64_t kBitsPerByte = 10;  // start, 8 data, stop
constexpr std::int32_t kMinRecheckMs = 1;
// Without a rate there is no wire time to wait for.
constexpr std::int32_t kRecheckWithoutBaudMs = 10;
constexpr std::uint32_t kWriteTimeoutScale = 100000;  // per-byte ms = this / baud
constexpr std::uint32_t kWriteTimeoutConstantMs = 3000;
constexpr std::uint8_t kMinByteSize = 4;
constexpr std::uint8_t kMaxByteSize = 8;

constexpr std::uint16_t kDefaultFlags = comm::SerialLink::kBinary | comm::SerialLink::kTxContinueOnXoff |
                                        static_cast<std::uint16_t>(1u << comm::SerialLink::kRtsControlShift);

}  // namespace

std::vector<std::string> splitSettingsFields(const std::string& text, bool (*isLeadByte)(std::uint8_t)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isLeadByte(static_cast<std::uint8_t>(text[i])) && i + 1 < text.size()) {
            ++i;  // the trail byte is part of the character, never a separator
            continue;
        }
        if (text[i] == ',') {
            fields.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    fields.push_back(text.substr(start));
    return fields;
}

namespace {

// A leading decimal number: blanks skipped, optional sign, digits up to the
// first other character; 0 without digits. Saturates instead of overflowing.
std::int32_t leadingDecimal(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' ||
                            s[i] == '\v' || s[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::int64_t value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        value = value * 10 + (s[i] - '0');
        if (value > INT32_MAX) value = static_cast<std::int64_t>(INT32_MAX) + 1;
    }
    if (negative) value = -value;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// When to look at the driver's queue again: once `bytes` have had their time
// on the wire at `baud`, rounded up, at least 1 ms.
std::int32_t recheckMs(std::uint64_t bytes, std::uint32_t baud) {
    if (baud == 0) return kRecheckWithoutBaudMs;
    const std::uint64_t ms = (bytes * kBitsPerByte * 1000 + baud - 1) / baud;
    return static_cast<std::int32_t>(std::clamp<std::uint64_t>(ms, kMinRecheckMs, INT32_MAX));
}

platform::LineControl lineControl(unsigned bits) {
    switch (bits & 3u) {
        case 0: return platform::LineControl::Off;
        case 1: return platform::LineControl::On;
        case 2: return platform::LineControl::Handshake;
        default: return platform::LineControl::Toggle;
    }
}

platform::Parity parityScheme(std::uint8_t parity) {
    switch (parity) {
        case 1: return platform::Parity::Odd;
        case 2: return platform::Parity::Even;
        case 3: return platform::Parity::Mark;
        case 4: return platform::Parity::Space;
        default: return platform::Parity::None;
    }
}

platform::StopBits stopBitsOf(std::uint8_t stopBits) {
    switch (stopBits) {
        case 1: return platform::StopBits::OneAndHalf;
        case 2: return platform::StopBits::Two;
        default: return platform::StopBits::One;
    }
}

struct PortImage {
    std::uint32_t baudRate;
    std::uint16_t flags;
    std::uint8_t byteSize;
    std::uint8_t parity;
    std::uint8_t stopBits;
    std::uint8_t xonChar;
    std::uint8_t xoffChar;
    std::uint8_t errorChar;
    std::uint8_t eofChar;
    std::uint8_t evtChar;
    std::uint16_t xonLimit;
    std::uint16_t xoffLimit;
};

// The one place where the control-block image becomes device settings.
platform::PortConfig toPortConfig(const PortImage& p) {
    platform::PortConfig c;
    c.baudRate = p.baudRate;
    c.dataBits = p.byteSize;
    c.parityCheck = (p.flags & comm::SerialLink::kParity) != 0;
    c.parity = parityScheme(p.parity);
    c.stopBits = stopBitsOf(p.stopBits);
    c.rts = lineControl(p.flags >> comm::SerialLink::kRtsControlShift);
    c.dtr = lineControl(p.flags >> comm::SerialLink::kDtrControlShift);
    c.ctsFlow = (p.flags & comm::SerialLink::kOutxCtsFlow) != 0;
    c.dsrFlow = (p.flags & comm::SerialLink::kOutxDsrFlow) != 0;
    c.xonXoffOut = (p.flags & comm::SerialLink::kOutX) != 0;
    c.xonXoffIn = (p.flags & comm::SerialLink::kInX) != 0;
    c.xonChar = p.xonChar;
    c.xoffChar = p.xoffChar;
    c.txContinueOnXoff = (p.flags & comm::SerialLink::kTxContinueOnXoff) != 0;
    c.dsrSensitivity = (p.flags & comm::SerialLink::kDsrSensitivity) != 0;
    c.replaceParityErrors = (p.flags & comm::SerialLink::kErrorChar) != 0;
    c.discardNulls = (p.flags & comm::SerialLink::kNull) != 0;
    c.abortOnError = (p.flags & comm::SerialLink::kAbortOnError) != 0;
    c.errorChar = p.errorChar;
    c.eofChar = p.eofChar;
    c.eventChar = p.evtChar;
    c.xonLimit = p.xonLimit;
    c.xoffLimit = p.xoffLimit;
    c.writeTimeoutPerByteMs = p.baudRate == 0 ? 0 : kWriteTimeoutScale / p.baudRate;
    c.writeTimeoutConstantMs = kWriteTimeoutConstantMs;
    return c;
}

std::uint16_t withControl(std::uint16_t flags, unsigned shift, std::uint8_t control) {
    const auto mask = static_cast<std::uint16_t>(3u << shift);
    return static_cast<std::uint16_t>((flags & ~mask) | ((control & 3u) << shift));
}

}  // namespace

comm::SerialLink::SerialLink(platform::TimerHost* timerHost) : flags_(kDefaultFlags), pumpTimer_(timerHost) {
    pumpTimer_.setCallback(&comm::SerialLink::pumpEntry, this);
    pumpTimer_.setInterval(kTimerStop);
}

comm::SerialLink::~SerialLink() { close(); }

std::int32_t comm::SerialLink::pumpEntry(void* object, comm::PumpTimer*) {
    static_cast<comm::SerialLink*>(object)->pump();
    return 0;
}

void comm::SerialLink::setPortOpener(PortOpener opener) { opener_ = std::move(opener); }

void comm::SerialLink::fail(platform::SerialStatus status) {
    if (status.ok()) status.error = platform::SerialError::Io;
    // A device that is gone takes no more bytes: say so through the flag the
    // engine checks after every step, whichever call found out, instead of
    // reading "nothing arrived" until a timeout.
    if (status.error == platform::SerialError::Gone && device_) {
        writeFailed_ = true;
        pumpTimer_.setInterval(kTimerStop);
    }
    lastError_ = std::move(status);
}

void comm::SerialLink::parseSettings(const char* settings) {
    const std::vector<std::string> f = splitSettingsFields(settings ? settings : "", &platform::isLeadByte);
    auto field = [&](std::size_t k) { return k < f.size() ? std::string_view(f[k]) : std::string_view{}; };

    baudRate_ = static_cast<std::uint32_t>(leadingDecimal(field(0)));

    const std::string_view parity = field(1);
    const char letter = parity.empty() ? '\0' : parity.front();
    if (letter == 'M' || letter == 'm' || letter == 'O' || letter == 'o')
        flags_ |= kParity;
    else
        flags_ &= static_cast<std::uint16_t>(~kParity);

    const std::int32_t bits = leadingDecimal(field(2));
    byteSize_ = static_cast<std::uint8_t>(std::clamp<std::int32_t>(bits, kMinByteSize, kMaxByteSize));

    const std::string_view stop = field(3);
    stopBits_ = stop == "1.5" ? 1 : stop == "2" ? 2 : 0;
}

bool comm::SerialLink::open(std::int32_t portNumber, const char* settings) {
    if (isOpen()) return false;
    portNumber_ = portNumber;
    writeFailed_ = false;
    parseSettings(settings);

    if (!opener_) opener_ = mappedPortOpener(PortMap{});
    PortTarget target = opener_(portNumber);
    devicePath_ = target.path;
    if (!target.device) {
        // A USB identity that fits none or several devices says which.
        fail(!target.why.ok() ? std::move(target.why)
                              : platform::SerialStatus{platform::SerialError::NotFound, 0,
                                                       "COM" + std::to_string(portNumber) + " leads to no device" +
                                                           (target.path.empty() ? std::string() : " (" + target.path + ")")});
        return false;
    }
    device_ = std::move(target.device);

    platform::SerialStatus s = device_->open(devicePath_);
    if (s.ok()) s = device_->setBufferSizes(rxBufferSize_, txBufferSize_);
    if (s.ok()) s = device_->purge();
    if (!s.ok()) {
        fail(std::move(s));
        close();
        return false;
    }
    if (!applyState()) {
        close();
        return false;
    }
    return true;
}

void comm::SerialLink::close() {
    pumpTimer_.setInterval(kTimerStop);
    if (device_) {
        device_->close();
        device_.reset();
    }
    txQueue_.resize(0);
    writeFailed_ = false;
}

bool comm::SerialLink::isOpen() const { return device_ && device_->isOpen(); }
bool comm::SerialLink::writeFailed() const { return writeFailed_; }

bool comm::SerialLink::setRts(std::uint8_t control) {
    flags_ = withControl(flags_, kRtsControlShift, control);
    return applyState();
}

bool comm::SerialLink::setDtr(std::uint8_t control) {
    flags_ = withControl(flags_, kDtrControlShift, control);
    return applyState();
}

bool comm::SerialLink::setBaud(std::uint32_t baudRate) {
    baudRate_ = baudRate;
    return applyState();
}

bool comm::SerialLink::applyState() {
    if (!isOpen()) return false;
    // The write timeout is derived per baud; a rate of 0 has none and no
    // device could run at it.
    if (baudRate_ == 0) {
        fail({platform::SerialError::Unsupported, 0, "baud rate 0"});
        return false;
    }
    platform::SerialStatus s = device_->apply(config());
    if (!s.ok()) {
        fail(std::move(s));
        return false;
    }
    return true;
}

void comm::SerialLink::write(const std::uint8_t* bytes, std::int32_t count) {
    if (!isOpen()) return;
    if (count < 0 || (count > 0 && !bytes)) count = 0;
    pumpTimer_.setInterval(kTimerStop);
    txQueue_.append(bytes, count);
    pumpTimer_.setInterval(0);
    pump();
}

void comm::SerialLink::pump() {
    std::int32_t next = kTimerStop;
    if (isOpen()) {
        const std::int32_t n = txQueue_.count();
        const std::int32_t chunk = std::min<std::int32_t>(n, static_cast<std::int32_t>(txBufferSize_));
        platform::QueueCounts counts;
        const platform::SerialStatus cs = device_->queueCounts(counts);
        if (!cs.ok()) {
            // Not knowing the driver's queue, try the write: a dead device
            // then shows as a short write instead of a pump that never ends.
            fail(cs);
            counts.tx = 0;
        }
        if (counts.tx != 0) {
            next = recheckMs(counts.tx, baudRate_);
        } else {
            std::size_t written = 0;
            platform::SerialStatus ws =
                device_->write(txQueue_.data(), static_cast<std::size_t>(chunk), written);
            if (written < static_cast<std::size_t>(chunk)) {
                writeFailed_ = true;
                if (ws.ok()) ws = {platform::SerialError::Io, 0, "short write"};
                fail(std::move(ws));
            } else if (chunk < n) {
                txQueue_.assign(txQueue_.data() + chunk, n - chunk);
                next = recheckMs(written, baudRate_);
            } else {
                txQueue_.resize(0);
            }
        }
    }
    pumpTimer_.setInterval(next);
}

platform::InputWait comm::SerialLink::prepareInputWait() {
    if (isOpen()) return device_->prepareInputWait();
    platform::InputWait w;
    w.pollOnly = true;
    return w;
}

std::uint32_t comm::SerialLink::read(std::uint8_t* buffer, std::uint32_t count) {
    if (!isOpen()) return 0;
    const std::uint32_t n = std::min(count, rxCount());
    std::size_t got = 0;
    platform::SerialStatus s = device_->read(buffer, n, got);
    if (!s.ok()) {
        fail(std::move(s));
        return 0;
    }
    return static_cast<std::uint32_t>(got);
}

std::uint32_t comm::SerialLink::rxCount() {
    if (!isOpen()) return 0;
    platform::QueueCounts counts;
    platform::SerialStatus s = device_->queueCounts(counts);
    if (!s.ok()) {
        fail(std::move(s));
        return 0;
    }
    return counts.rx;
}

std::uint32_t comm::SerialLink::txPending() {
    std::uint32_t driver = 0;
    if (isOpen()) {
        platform::QueueCounts counts;
        platform::SerialStatus s = device_->queueCounts(counts);
        if (s.ok())
            driver = counts.tx;
        else
            fail(std::move(s));
    }
    return driver + static_cast<std::uint32_t>(txQueue_.count());
}

std::int32_t comm::SerialLink::portNumber() const { return portNumber_; }
const std::string& comm::SerialLink::devicePath() const { return devicePath_; }
const platform::SerialStatus& comm::SerialLink::lastError() const { return lastError_; }

platform::PortConfig comm::SerialLink::config() const {
    return toPortConfig({baudRate_, flags_, byteSize_, parity_, stopBits_, xonChar_, xoffChar_, errorChar_, eofChar_,
                         evtChar_, xonLimit(), xoffLimit()});
}

std::int32_t comm::SerialLink::queuedBytes() const { return txQueue_.count(); }
comm::PumpTimer& comm::SerialLink::pumpTimer() { return pumpTimer_; }

std::uint16_t comm::SerialLink::xonLimit() const { return static_cast<std::uint16_t>(rxBufferSize_ / 2); }
std::uint16_t comm::SerialLink::xoffLimit() const {
    return static_cast<std::uint16_t>(rxBufferSize_ * 3 / 4);
}
