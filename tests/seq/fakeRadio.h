// A scripted radio for the engine's tests: an in-process serial device that
// answers the loader protocol byte for byte, records every frame and every
// line change, and lets a test replace any answer, refuse the open, fail a
// line change, vanish on a write or hold its transmit queue.
//
// The device object itself is thin: the link owns and destroys one per open,
// while everything a test looks at lives in FakeRadio, which outlives them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/portOpener.h"
#include "platform/serialDevice.h"
#include "platform/tick.h"

namespace fake {

using Bytes = std::vector<std::uint8_t>;

inline const Bytes kRelayHeader = {0xFE, 0xFE, 0xEE, 0xEF, 0xE8, 0x28, 0x87, 0x00, 0x00};
inline const Bytes kBootHeader = {0xFE, 0xFE, 0xEE, 0xEF, 0xE8, 0x00, 0x00, 0x00, 0x00};

inline Bytes unescape(const Bytes& in) {
    Bytes out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == 0xFF && i + 1 < in.size())
            out.push_back(static_cast<std::uint8_t>(0xF0 | in[++i]));
        else
            out.push_back(in[i]);
    }
    return out;
}

// One write-sized unit the host sent: a boot command or a relay frame.
struct Frame {
    bool relay = false;
    std::uint8_t mode = 0;  // relay frames only
    Bytes bytes;            // the whole frame as it went on the wire
    Bytes chunk;            // relay frames: the escaped chunk
    int engineState = -1;   // the engine's state when it was written
    std::uint32_t tick = 0;
};

// A wrapped message once its frames are joined and unescaped.
struct Message {
    std::uint8_t mode = 0;
    Bytes payload;
    int engineState = -1;
};

struct Reply {
    Bytes bytes;
    std::uint32_t delayMs = 0;
};

struct LineChange {
    platform::LineControl rts;
    platform::LineControl dtr;
    std::uint32_t baud;
    int engineState;
    std::uint32_t tick;
};

class FakeRadio {
public:
    // Knobs a test may set.
    std::array<std::uint8_t, 4> identity = {0x10, 0x21, 0x32, 0x43};  // answers to 0x41..0x44
    bool refuseOpen = false;
    std::function<bool()> failApply;         // a line or rate change the driver refuses
    std::function<bool()> failWrite;         // the device vanishes: writes go nowhere
    std::function<bool()> gone;              // unplugged: every call fails as a hung-up line does
    std::function<bool()> hungUp;            // only reads show it (a pseudo-terminal's hang-up)
    // A hang-up at this tick that a wait wakes for, as poll() does for a
    // pulled USB cable; reads show it from then on.
    std::optional<std::uint32_t> hangsUpAt;
    std::function<bool()> stallWrite;        // the write times out half way
    std::function<bool()> holdTx;            // bytes sit in the driver's transmit queue
    // Replaces the normal answer to a message; nothing means answer normally.
    std::function<std::optional<Reply>(const Message&)> answer;
    // What the engine is doing, stamped on frames and line changes.
    std::function<int()> engineState = [] { return -1; };

    // What a test reads back.
    std::vector<Frame> frames;
    std::vector<Message> messages;
    std::vector<LineChange> lines;
    std::vector<std::int32_t> openedPorts;
    std::array<std::uint8_t, 0x40000> flash{};
    std::vector<std::string> violations;
    std::optional<std::uint16_t> sumReceived;
    bool isOpen = false;
    int opens = 0;
    int closes = 0;

    FakeRadio() { flash.fill(0xFF); }

    // Makes a byte readable now (or after `delayMs`).
    void inject(const Bytes& bytes, std::uint32_t delayMs = 0) {
        const std::uint32_t due = platform::tickCount() + delayMs;
        for (std::uint8_t b : bytes) pending_.push_back({due, b});
    }
    std::size_t unread() {
        settle();
        return rx_.size();
    }

    std::vector<Frame> relayFrames() const {
        std::vector<Frame> out;
        std::copy_if(frames.begin(), frames.end(), std::back_inserter(out), [](const Frame& f) { return f.relay; });
        return out;
    }

    PortOpener opener() {
        return [this](std::int32_t n) {
            openedPorts.push_back(n);
            return PortTarget{std::make_unique<Device>(*this), "fake"};
        };
    }

    class Device final : public platform::SerialDevice {
    public:
        explicit Device(FakeRadio& r) : r_(r) {}
        ~Device() override { close(); }
        platform::SerialStatus open(const std::string&) override {
            if (r_.refuseOpen) return {platform::SerialError::NotFound, 2, "no such device"};
            r_.isOpen = true;
            open_ = true;
            ++r_.opens;
            return {};
        }
        void close() override {
            if (!open_) return;
            open_ = false;
            r_.isOpen = false;
            ++r_.closes;
        }
        bool isOpen() const override { return open_; }
        platform::SerialStatus setBufferSizes(std::uint32_t, std::uint32_t) override { return {}; }
        platform::SerialStatus purge() override {
            r_.rx_.clear();
            r_.pending_.clear();
            return {};
        }
        platform::SerialStatus apply(const platform::PortConfig& c) override {
            if (r_.isGone()) return r_.goneStatus("set settings of fake");
            if (r_.failApply && r_.failApply()) return {platform::SerialError::Io, 5, "refused"};
            // The loader answers the first boot command at the new rate a
            // little after the switch; the host must wait for it and drop it.
            if (!r_.lines.empty() && r_.lines.back().baud != c.baudRate && c.baudRate == 38400)
                r_.inject({0x00, 0x55, 0xFB, 0x13}, 50);
            r_.lines.push_back({c.rts, c.dtr, c.baudRate, r_.engineState(), platform::tickCount()});
            return {};
        }
        platform::SerialStatus queueCounts(platform::QueueCounts& out) override {
            if (r_.isGone() || r_.hasHungUp()) return r_.goneStatus("count received bytes of fake");
            r_.settle();
            out.rx = static_cast<std::uint32_t>(r_.rx_.size());
            out.tx = (r_.holdTx && r_.holdTx()) ? 7u : 0u;
            return {};
        }
        platform::SerialStatus read(std::uint8_t* buf, std::size_t n, std::size_t& got) override {
            got = 0;
            if (r_.isGone() || (r_.hungUp && r_.hungUp()) || r_.hasHungUp()) return r_.goneStatus("read fake (hung up)");
            r_.settle();
            while (got < n && !r_.rx_.empty()) {
                buf[got++] = r_.rx_.front();
                r_.rx_.pop_front();
            }
            return {};
        }
        // A reply due later names its tick, so a heartbeat sleeps until then.
        platform::InputWait prepareInputWait() override {
            r_.settle();
            platform::InputWait w;
            w.ready = !r_.rx_.empty();
            if (!w.ready && !r_.pending_.empty()) w.dueTick = r_.pending_.front().due;
            if (r_.hangsUpAt) {
                if (r_.hasHungUp()) w.ready = true;
                else if (!w.dueTick || static_cast<std::int32_t>(*r_.hangsUpAt - *w.dueTick) < 0)
                    w.dueTick = r_.hangsUpAt;
            }
            return w;
        }
        platform::SerialStatus write(const std::uint8_t* buf, std::size_t n, std::size_t& written) override {
            if (r_.isGone()) {
                written = 0;
                return r_.goneStatus("write fake");
            }
            if (r_.failWrite && r_.failWrite()) {
                written = 0;
                return {platform::SerialError::Gone, 5, "device vanished"};
            }
            if (r_.stallWrite && r_.stallWrite()) {
                written = n / 2;
                r_.receive(buf, written);
                return {platform::SerialError::Timeout, 0, "write timed out"};
            }
            written = n;
            r_.receive(buf, n);
            return {};
        }

    private:
        FakeRadio& r_;
        bool open_ = false;
    };

private:
    struct Timed {
        std::uint32_t due;
        std::uint8_t byte;
    };
    std::deque<std::uint8_t> rx_;
    std::deque<Timed> pending_;
    Bytes incoming_;  // host bytes not yet ended by FD
    Bytes joined_;    // escaped chunks of a wrapped message not yet complete

    bool isGone() const { return gone && gone(); }
    bool hasHungUp() const {
        return hangsUpAt && static_cast<std::int32_t>(platform::tickCount() - *hangsUpAt) >= 0;
    }
    static platform::SerialStatus goneStatus(const std::string& what) {
        return {platform::SerialError::Gone, 5, what + ": Input/output error"};
    }

    void settle() {
        const std::uint32_t now = platform::tickCount();
        while (!pending_.empty() && static_cast<std::int32_t>(now - pending_.front().due) >= 0) {
            rx_.push_back(pending_.front().byte);
            pending_.pop_front();
        }
    }

    void receive(const std::uint8_t* buf, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            incoming_.push_back(buf[i]);
            if (buf[i] == 0xFD) {  // escaped text never holds FD: it ends a frame
                frame(incoming_);
                incoming_.clear();
            }
        }
    }

    void frame(const Bytes& f) {
        Frame fr;
        fr.bytes = f;
        fr.engineState = engineState();
        fr.tick = platform::tickCount();
        const bool relay = f.size() >= 11 && std::equal(kRelayHeader.begin(), kRelayHeader.end(), f.begin());
        if (!relay) {
            frames.push_back(fr);
            if (f.size() != 13 || !std::equal(kBootHeader.begin(), kBootHeader.end(), f.begin()))
                violations.push_back("unknown raw frame");
            else if (f[9] == 0x01)
                inject({0x00, 0xAA, 0x13, 0x55});  // a loader's noise at the old rate
            return;
        }
        fr.relay = true;
        fr.mode = f[9];
        fr.chunk.assign(f.begin() + 10, f.end() - 1);
        frames.push_back(fr);
        joined_.insert(joined_.end(), fr.chunk.begin(), fr.chunk.end());
        const Bytes payload = unescape(joined_);
        const bool packet = payload.size() >= 2 && payload[0] == 0xFE && payload[1] == 0xFE;
        if (packet && (payload.back() != 0xFD || (!joined_.empty() && joined_.back() == 0xFF))) return;
        joined_.clear();
        Message m{fr.mode, payload, fr.engineState};
        messages.push_back(m);
        std::optional<Reply> r = answer ? answer(m) : std::nullopt;
        if (!r) r = normalAnswer(m);
        inject(r->bytes, r->delayMs);
    }

    Reply normalAnswer(const Message& m) {
        const Bytes& p = m.payload;
        if (p.size() >= 3 && p[0] == 0xFE && p[1] == 0xFE) {
            const Bytes inner = unescape(Bytes(p.begin() + 3, p.end() - 1));
            if (p[2] == 0x00 && inner.size() == 131) {
                const std::int32_t a = (inner[0] << 16) | (inner[1] << 8) | inner[2];
                if (a % 128 != 0 || a + 128 > 0x40000) violations.push_back("bad block address");
                else std::copy(inner.begin() + 3, inner.end(), flash.begin() + a);
                return {{0xFB}};
            }
            if (p[2] == 0x01 && inner.size() == 2) {
                sumReceived = static_cast<std::uint16_t>((inner[0] << 8) | inner[1]);
                return {{0xFB}};
            }
            violations.push_back("bad packet");
            return {};
        }
        if (p == Bytes{0x00}) return m.mode == 1 ? Reply{} : Reply{{0x00}};
        if (p == Bytes{'Z', 'A', 'R', 'N'}) return {{0x55}};
        if (p == Bytes{0x55}) return {{0xAA}};
        if (p.size() == 1 && p[0] >= 0x41 && p[0] <= 0x44) return {{identity[p[0] - 0x41u]}};
        if (p == Bytes{0x02}) return {{0x02, 0xAA}};
        violations.push_back("unknown message");
        return {};
    }
};

}  // namespace fake
