#include "link/traceDevice.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/tick.h"

namespace {

constexpr std::size_t kBytesPerRow = 16;
// Once 16 different texts are held, further new failures are no longer collapsed, which bounds the
// list.
constexpr std::size_t kMaxRepeatsHeld = 16;

// "12.345", and the line head "    12.345 " of every trace line.
std::string seconds(std::uint32_t ms) {
    char text[24];
    std::snprintf(text, sizeof text, "%u.%03u", static_cast<unsigned>(ms / 1000), static_cast<unsigned>(ms % 1000));
    return text;
}

std::string stamp(std::uint32_t ms) {
    char text[32];
    // Eleven columns wide up to 9999 s; the indent in bytes() counts on that width.
    std::snprintf(text, sizeof text, "  %4u.%03u ", static_cast<unsigned>(ms / 1000), static_cast<unsigned>(ms % 1000));
    return text;
}

const char* lineName(platform::LineControl c) {
    switch (c) {
        case platform::LineControl::Off: return "off";
        case platform::LineControl::On: return "on";
        case platform::LineControl::Handshake: return "handshake";
        case platform::LineControl::Toggle: return "toggle";
    }
    return "?";
}

char parityLetter(platform::Parity p) {
    switch (p) {
        case platform::Parity::None: return 'N';
        case platform::Parity::Odd: return 'O';
        case platform::Parity::Even: return 'E';
        case platform::Parity::Mark: return 'M';
        case platform::Parity::Space: return 'S';
    }
    return '?';
}

const char* stopName(platform::StopBits s) {
    switch (s) {
        case platform::StopBits::One: return "1";
        case platform::StopBits::OneAndHalf: return "1.5";
        case platform::StopBits::Two: return "2";
    }
    return "?";
}

std::string format(const platform::PortConfig& c) {
    std::string s = std::to_string(c.dataBits) + parityLetter(c.parity) + stopName(c.stopBits);
    if (c.parityCheck) s += " parity checked";
    return s;
}

std::string flow(const platform::PortConfig& c) {
    std::string s;
    auto add = [&s](const char* what) { s += s.empty() ? what : std::string("+") + what; };
    if (c.ctsFlow) add("CTS");
    if (c.dsrFlow) add("DSR");
    if (c.xonXoffOut) add("XON/XOFF out");
    if (c.xonXoffIn) add("XON/XOFF in");
    return s.empty() ? "none" : s;
}

std::string timeouts(const platform::PortConfig& c) {
    return std::to_string(c.writeTimeoutPerByteMs) + " ms/byte + " + std::to_string(c.writeTimeoutConstantMs) + " ms";
}

}  // namespace

std::string describeConfig(const platform::PortConfig& c) {
    return std::to_string(c.baudRate) + " " + format(c) + ", RTS " + lineName(c.rts) + ", DTR " + lineName(c.dtr) +
           ", flow " + flow(c) + ", write timeout " + timeouts(c);
}

// Going from 9600 to 19200 baud yields "19200, write timeout 5 ms/byte + 3000 ms", since
// toPortConfig() derives the timeout from the rate. A changed XON or XOFF character only repeats
// the flow text, and a change in a field not compared here, such as errorChar, gives an empty
// result.
std::string describeChanges(const platform::PortConfig& a, const platform::PortConfig& b) {
    std::vector<std::string> parts;
    if (a.baudRate != b.baudRate) parts.push_back(std::to_string(b.baudRate));
    if (format(a) != format(b)) parts.push_back(format(b));
    if (a.rts != b.rts) parts.push_back(std::string("RTS ") + lineName(b.rts));
    if (a.dtr != b.dtr) parts.push_back(std::string("DTR ") + lineName(b.dtr));
    if (flow(a) != flow(b) || a.xonChar != b.xonChar || a.xoffChar != b.xoffChar) parts.push_back("flow " + flow(b));
    if (timeouts(a) != timeouts(b)) parts.push_back("write timeout " + timeouts(b));
    std::string s;
    for (const std::string& p : parts) s += (s.empty() ? "" : ", ") + p;
    return s;
}

// The device is owned; the stream is only borrowed and must outlive this object, because the
// destructor still writes to it.
TraceDevice::TraceDevice(std::unique_ptr<platform::SerialDevice> inner, std::ostream& out, std::uint32_t originTick)
    : inner_(std::move(inner)), out_(out), origin_(originTick) {}

TraceDevice::~TraceDevice() {
    flushRepeats();
    out_.flush();
}

// Unsigned subtraction gives the right elapsed time even after the 32-bit count wraps.
std::uint32_t TraceDevice::nowMs() const { return platform::tickCount() - origin_; }

std::ostream& TraceDevice::line() {
    flushRepeats();
    return out_ << stamp(nowMs());
}

void TraceDevice::flushRepeats() {
    // Only entries that came back are reported, since failure() already printed the first
    // occurrence. Clearing the list makes the same failure print in full again next time.
    std::vector<Repeated> repeated;
    for (Repeated& r : failures_)
        if (r.more > 0) repeated.push_back(std::move(r));
    failures_.clear();
    // In the order they were last seen, so the stamps keep rising.
    std::stable_sort(repeated.begin(), repeated.end(),
                     [](const Repeated& a, const Repeated& b) { return a.lastMs < b.lastMs; });
    for (const Repeated& r : repeated) {
        out_ << stamp(r.lastMs) << "FAIL " << r.text << " (repeated " << r.more
             << (r.more == 1 ? " more time" : " more times") << " since " << seconds(r.firstMs) << ")\n";
    }
}

void TraceDevice::bytes(const char* direction, const std::uint8_t* data, std::size_t n) {
    // Built whole and written once: a write traces every byte it moves, and
    // a gang's recorders trace every port's.
    static constexpr char kHex[] = "0123456789ABCDEF";
    flushRepeats();
    std::string& text = scratch_;
    text = stamp(nowMs());
    const std::size_t lineStart = text.size();
    text += direction;
    text += ' ';
    text += std::to_string(n);
    text += "  ";
    const std::size_t indent = 2 + 9 + (text.size() - lineStart);
    text.reserve(text.size() + n * 3 + (n / kBytesPerRow + 1) * (indent + 1) + 1);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) {
            if (i % kBytesPerRow == 0) {
                text += '\n';
                text.append(indent, ' ');
            } else {
                text += ' ';
            }
        }
        text += kHex[data[i] >> 4];
        text += kHex[data[i] & 0x0F];
    }
    text += '\n';
    out_.write(text.data(), static_cast<std::streamsize>(text.size()));
    out_.flush();
}

// Matches on the whole text. It writes to out_ directly instead of through line(), which would
// flush the list and end the counting, so two failures that take turns are still collapsed.
void TraceDevice::failure(const char* operation, const platform::SerialStatus& s) {
    std::string text = std::string(operation) + ": " + platform::describeStatus(s);
    const std::uint32_t now = nowMs();
    for (Repeated& r : failures_) {
        if (r.text == text) {
            ++r.more;
            r.lastMs = now;
            return;
        }
    }
    out_ << stamp(now) << "FAIL " << text << '\n';
    out_.flush();
    // Failures that differ every time (byte counts, say) are logged each time.
    if (failures_.size() < kMaxRepeatsHeld) failures_.push_back({std::move(text), now, now, 0});
}

void writeTraceNote(std::ostream& out, std::uint32_t originTick, const std::string& text) {
    out << stamp(platform::tickCount() - originTick) << text << '\n';
    out.flush();
}

platform::SerialStatus TraceDevice::open(const std::string& path) {
    line() << "OPEN " << path << '\n';
    // Makes the first successful apply after opening print the full configuration.
    last_.reset();
    platform::SerialStatus s = inner_->open(path);
    if (!s.ok()) failure("open", s);
    out_.flush();
    return s;
}

void TraceDevice::close() {
    flushRepeats();
    if (inner_->isOpen()) {
        line() << "CLOSE\n";
        out_.flush();
    }
    inner_->close();
    last_.reset();
}

bool TraceDevice::isOpen() const { return inner_->isOpen(); }

platform::SerialStatus TraceDevice::setBufferSizes(std::uint32_t rxBytes, std::uint32_t txBytes) {
    platform::SerialStatus s = inner_->setBufferSizes(rxBytes, txBytes);
    if (!s.ok()) failure("set buffer sizes", s);
    return s;
}

platform::SerialStatus TraceDevice::purge() {
    platform::SerialStatus s = inner_->purge();
    if (s.ok()) {
        line() << "PURGE\n";
        out_.flush();
    } else {
        failure("purge", s);
    }
    return s;
}

platform::SerialStatus TraceDevice::apply(const platform::PortConfig& config) {
    platform::SerialStatus s = inner_->apply(config);
    if (!s.ok()) {
        // last_ stays as it was, so the next difference is taken against what the device last
        // accepted.
        failure("apply", s);
        return s;
    }
    const std::string text = last_ ? describeChanges(*last_, config) : describeConfig(config);
    if (!text.empty()) {
        line() << "SET " << text << '\n';
        out_.flush();
    }
    last_ = config;
    return s;
}

platform::SerialStatus TraceDevice::queueCounts(platform::QueueCounts& out) {
    platform::SerialStatus s = inner_->queueCounts(out);
    if (!s.ok()) failure("count queues", s);
    return s;
}

platform::SerialStatus TraceDevice::read(std::uint8_t* buf, std::size_t n, std::size_t& got) {
    // Cleared first so that an inner device that fails without setting it does not cause stale
    // bytes to be traced.
    got = 0;
    platform::SerialStatus s = inner_->read(buf, n, got);
    if (got > 0) bytes("RX", buf, got);
    if (!s.ok()) failure("read", s);
    return s;
}

platform::SerialStatus TraceDevice::write(const std::uint8_t* buf, std::size_t n, std::size_t& written) {
    written = 0;
    platform::SerialStatus s = inner_->write(buf, n, written);
    // Only the accepted bytes are traced, so a short write shows fewer bytes than were offered.
    if (written > 0) bytes("TX", buf, written);
    if (!s.ok()) failure("write", s);
    return s;
}

PortOpener tracedOpener(PortOpener inner, std::ostream& out) {
    // Taken once, so devices from later opens share the same time zero. The stream is captured by
    // reference and must outlive the opener and its devices.
    const std::uint32_t origin = platform::tickCount();
    return [inner = std::move(inner), &out, origin](std::int32_t portNumber) {
        PortTarget target = inner(portNumber);
        // A target without a device passes through unchanged, so the caller still sees the failed
        // lookup.
        if (target.device) target.device = std::make_unique<TraceDevice>(std::move(target.device), out, origin);
        return target;
    };
}
