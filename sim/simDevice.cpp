// The in-process cable: a SerialDevice whose far end is a Radio.
//
// Bytes the host writes wait in a driver transmit queue and leave one after
// another at the configured baud rate; the radio receives each as its stop
// bit ends. The radio's replies take their own wire time back, one after the
// other on its line, and land in the receive queue. Nothing runs on its own:
// every call first catches up to the current tick, handling host bytes and
// replies in time order, so the outcome depends only on the calls and the
// clock. A heartbeat learns the tick of the next event on the wire (a host
// byte reaching the radio, which may make it answer, or a reply arriving),
// so virtual time jumps straight there.
#include <algorithm>
#include <deque>
#include <limits>

#include "platform/tick.h"
#include "sim/radio.h"
#include "sim/wire.h"

namespace sim {

namespace {

constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t kDefaultTxBytes = 1024;
constexpr std::uint32_t kDefaultRxBytes = 4096;

platform::SerialStatus fail(platform::SerialError e, std::string detail) {
    platform::SerialStatus s;
    s.error = e;
    s.detail = std::move(detail);
    return s;
}

}  // namespace

class SimDevice final : public platform::SerialDevice {
public:
    explicit SimDevice(Radio& radio) : radio_(radio) {}
    ~SimDevice() override { close(); }

    platform::SerialStatus open(const std::string& path) override {
        if (open_) return fail(platform::SerialError::Busy, path + ": already open");
        if (radio_.openDevice_) return fail(platform::SerialError::Busy, path + ": the radio's cable is in use");
        const std::uint64_t t = radio_.nowNs();
        if (!radio_.hostOpen(t)) return fail(platform::SerialError::Busy, path + ": busy");
        open_ = true;
        gone_ = false;
        stuck_ = false;
        path_ = path;
        txCap_ = kDefaultTxBytes;
        rxCap_ = kDefaultRxBytes;
        tx_.clear();
        rx_.clear();
        inflight_.clear();
        radioLineFree_ = t;
        radio_.openDevice_ = this;
        return {};
    }

    void close() override {
        if (!open_) return;
        if (!gone_) advance();
        radio_.hostClose(radio_.nowNs());
        open_ = false;
        tx_.clear();
        rx_.clear();
        inflight_.clear();
        if (radio_.openDevice_ == this) radio_.openDevice_ = nullptr;
    }

    bool isOpen() const override { return open_; }

    platform::SerialStatus setBufferSizes(std::uint32_t rxBytes, std::uint32_t txBytes) override {
        if (auto s = usable(); !s) return s;
        rxCap_ = std::max<std::uint32_t>(rxBytes, 1);
        txCap_ = std::max<std::uint32_t>(txBytes, 1);
        return {};
    }

    platform::SerialStatus purge() override {
        if (auto s = usable(); !s) return s;
        advance();
        tx_.clear();
        rx_.clear();
        return {};
    }

    platform::SerialStatus apply(const platform::PortConfig& config) override {
        if (auto s = usable(); !s) return s;
        advance();
        std::string what;
        if (!radio_.hostApply(config, radio_.nowNs(), what))
            return fail(platform::SerialError::Io, path_ + ": " + what);
        cfg_ = config;
        return {};
    }

    platform::SerialStatus queueCounts(platform::QueueCounts& out) override {
        out = {};
        if (auto s = usable(); !s) return s;
        advance();
        out.rx = static_cast<std::uint32_t>(rx_.size());
        out.tx = static_cast<std::uint32_t>(tx_.size());
        return {};
    }

    platform::SerialStatus read(std::uint8_t* buf, std::size_t n, std::size_t& got) override {
        got = 0;
        if (auto s = usable(); !s) return s;
        advance();
        while (got < n && !rx_.empty()) {
            buf[got++] = rx_.front();
            rx_.pop_front();
        }
        return {};
    }

    platform::SerialStatus write(const std::uint8_t* buf, std::size_t n, std::size_t& written) override {
        written = 0;
        if (auto s = usable(); !s) return s;
        advance();
        if (tx_.empty() && inflight_.empty() && radio_.atMessageBoundary()) {
            const LinkFault f = radio_.linkFaultFor(buf, n, radio_.nowNs());
            if (f.kind == LinkFault::Kind::Vanish) {
                gone_ = true;
                return fail(platform::SerialError::Gone, path_ + ": device vanished");
            }
            if (f.kind == LinkFault::Kind::Stuck) {
                stuck_ = true;
                stuckLeft_ = f.stuckBytes ? *f.stuckBytes : txCap_;
            }
        }
        written = accept(buf, n);
        if (written == n) {
            advance();
            return {};
        }
        // The rest has to wait for room: as long as the queue takes to drain
        // far enough, at most the write timeout.
        const std::uint64_t perByte = cfg_.writeTimeoutPerByteMs, constant = cfg_.writeTimeoutConstantMs;
        if (perByte == 0 && constant == 0 && stuck_)
            return fail(platform::SerialError::Timeout, path_ + ": transmit queue stuck (no write timeout set)");
        const std::uint64_t timeoutMs = (perByte == 0 && constant == 0) ? kNever : perByte * n + constant;
        std::uint64_t waitedMs = 0;
        while (written < n && waitedMs < timeoutMs) {
            std::uint64_t needMs = timeoutMs - waitedMs;
            if (!stuck_) {
                // Time until the bytes still to go would fit.
                const std::uint64_t need = n - written;
                const std::uint64_t t = radio_.nowNs();
                const std::uint64_t free = txCap_ - tx_.size();
                const std::uint64_t bytesToDrain = need > free ? need - free : 1;
                const std::uint64_t doneNs = txHeadDone_ + (bytesToDrain - 1) * byteNs(cfg_.baudRate);
                const std::uint64_t waitNs = doneNs > t ? doneNs - t : 0;
                needMs = std::min(needMs, std::max<std::uint64_t>(1, (waitNs + 999999) / 1000000));
            }
            platform::pauseMs(static_cast<std::uint32_t>(std::min<std::uint64_t>(needMs, 0xFFFFFFFFu)));
            waitedMs += needMs;
            advance();
            written += accept(buf + written, n - written);
        }
        advance();
        if (written < n) return fail(platform::SerialError::Timeout, path_ + ": write timed out");
        return {};
    }

    platform::InputWait prepareInputWait() override {
        platform::InputWait w;
        if (!open_ || gone_) {
            w.pollOnly = true;  // every call fails now: let the ticks see it
            return w;
        }
        advance();
        if (!rx_.empty()) {
            w.ready = true;
            return w;
        }
        const std::uint64_t next = nextEventNs();
        if (next != kNever) w.dueTick = radio_.tickAt(next);
        return w;
    }

    // Runs the wire up to the current tick.
    void advance() {
        if (!open_ || gone_) return;
        const std::uint64_t now = radio_.nowNs();
        for (;;) {
            const std::uint64_t tTx = (!tx_.empty() && !stuck_) ? txHeadDone_ : kNever;
            const std::uint64_t tRx = inflight_.empty() ? kNever : inflight_.front().arrive;
            const std::uint64_t t = nextEventNs();
            if (t == kNever || t > now) break;
            if (tTx <= tRx) {
                const std::uint8_t b = tx_.front();
                tx_.pop_front();
                radio_.hostByte(b, cfg_.baudRate, tTx);
                takeReplies();
                if (!tx_.empty()) txHeadDone_ = tTx + wireNs(cfg_.baudRate);
            } else {
                const Arrival a = inflight_.front();
                inflight_.pop_front();
                if (rx_.size() >= rxCap_) {
                    radio_.note(EventKind::Reply, "receive queue full: byte lost", a.arrive);
                } else if (cfg_.baudRate == a.baud) {
                    rx_.push_back(a.byte);
                } else {
                    rx_.push_back(garble(a.byte));
                    radio_.note(EventKind::Reply,
                                wire::hexByte(a.byte) + " sent at " + std::to_string(a.baud) + " baud arrived at " +
                                    std::to_string(cfg_.baudRate) + " garbled as " + wire::hexByte(garble(a.byte)),
                                a.arrive);
                }
            }
        }
    }

private:
    struct Arrival {
        std::uint8_t byte;
        std::uint64_t arrive;
        std::uint32_t baud;
    };

    // When the wire next changes: the head of the transmit queue reaches the
    // radio, or a reply arrives; kNever when neither is under way.
    std::uint64_t nextEventNs() const {
        const std::uint64_t tTx = (!tx_.empty() && !stuck_) ? txHeadDone_ : kNever;
        const std::uint64_t tRx = inflight_.empty() ? kNever : inflight_.front().arrive;
        return std::min(tTx, tRx);
    }

    platform::SerialStatus usable() const {
        if (!open_) return fail(platform::SerialError::NotOpen, "device not open");
        if (gone_) return fail(platform::SerialError::Gone, path_ + ": device vanished");
        return {};
    }

    std::uint64_t wireNs(std::uint32_t baud) const { return radio_.options().baudEmulation ? byteNs(baud) : 0; }

    std::size_t accept(const std::uint8_t* buf, std::size_t n) {
        std::size_t room = txCap_ - std::min<std::size_t>(txCap_, tx_.size());
        if (stuck_) room = std::min<std::size_t>(room, stuckLeft_);
        const std::size_t take = std::min(room, n);
        if (take == 0) return 0;
        if (tx_.empty()) txHeadDone_ = radio_.nowNs() + wireNs(cfg_.baudRate);
        tx_.insert(tx_.end(), buf, buf + take);
        if (stuck_) stuckLeft_ -= take;
        return take;
    }

    void takeReplies() {
        Radio::Reply r{};
        while (radio_.takeReply(r)) {
            const std::uint64_t start = std::max(r.sendNs, radioLineFree_);
            const std::uint64_t arrive = start + wireNs(r.baud);
            radioLineFree_ = arrive;
            inflight_.push_back(Arrival{r.byte, arrive, r.baud});
        }
    }

    Radio& radio_;
    bool open_ = false;
    bool gone_ = false;
    bool stuck_ = false;
    std::size_t stuckLeft_ = 0;
    std::string path_;
    platform::PortConfig cfg_;
    std::uint32_t txCap_ = kDefaultTxBytes;
    std::uint32_t rxCap_ = kDefaultRxBytes;
    std::deque<std::uint8_t> tx_;
    std::uint64_t txHeadDone_ = 0;
    std::deque<Arrival> inflight_;
    std::uint64_t radioLineFree_ = 0;
    std::deque<std::uint8_t> rx_;
};

std::unique_ptr<platform::SerialDevice> Radio::connect() { return std::make_unique<SimDevice>(*this); }

void Radio::catchUp() {
    if (openDevice_) openDevice_->advance();
}

}  // namespace sim
