// A tiny host for the simulated radio: it performs the boot loader exchange
// byte by byte through a SerialDevice, in virtual time, and can be told to
// deviate from it in one place.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/serialDevice.h"
#include "platform/tick.h"
#include "sim/radio.h"
#include "sim/wire.h"

namespace simtest {

using Bytes = std::vector<std::uint8_t>;

// What the host does; each field is one place to deviate.
struct Script {
    // Line steps after open, as (RTS, DTR) configurations, one apply each.
    // The last two are the one step that sets DTR (already on) and then RTS.
    std::vector<std::pair<bool, bool>> bootLines{{true, false}, {true, true}, {false, true}, {false, true}, {true, true}};
    std::vector<std::pair<bool, bool>> releaseLines{{true, false}, {false, false}};
    std::uint32_t firstBaud = 9600;
    std::uint32_t secondBaud = 38400;
    std::uint8_t dataBits = 8;
    Bytes boot1{sim::wire::kBootCommand1.begin(), sim::wire::kBootCommand1.end()};
    Bytes boot2{sim::wire::kBootCommand2.begin(), sim::wire::kBootCommand2.end()};
    std::uint8_t firstMode = 0, dataMode = 2, lastMode = 1;
    Bytes startWord{'Z', 'A', 'R', 'N'};
    // Block addresses to send; empty: every non-blank block of the image.
    std::optional<std::vector<std::uint32_t>> blockOrder;
    std::optional<std::uint16_t> sum;  // default: the image's sum
    // Changes the frames of one send before they go out (by request index:
    // 0 sync, 1 start word, ...); lets a row break framing.
    std::function<void(int request, std::vector<Bytes>& frames)> frames;
    Bytes afterCompletion;  // sent raw after the last frame
};

struct Received {
    std::uint8_t byte;
    std::uint32_t atMs;
};

// One request of the host and what it read while waiting for the reply.
struct Exchange {
    std::string step;  // "sync", "identity:2", "block:3", ...
    std::uint32_t sentMs = 0;
    std::vector<Received> read;
    bool answered = false;  // the awaited byte came
    platform::SerialError writeError = platform::SerialError::None;
    std::size_t written = 0, asked = 0;  // of the request's write
    std::uint32_t txAfter = 0;            // driver queue when the wait ended
};

struct Outcome {
    bool completed = false;  // every awaited reply came
    std::array<std::uint8_t, 4> identity{};
    std::vector<Exchange> exchanges;
    const Exchange* find(const std::string& step) const {
        for (const auto& e : exchanges)
            if (e.step == step) return &e;
        return nullptr;
    }
};

class ScriptHost {
public:
    ScriptHost(platform::SerialDevice& dev, platform::ManualClock& clock) : dev_(dev), clock_(clock) {}

    // A 256 KiB image (0xFF where blank).
    Outcome run(const Bytes& image, const Script& s = {}) {
        Outcome out;
        request_ = 0;
        if (!dev_.open("sim")) return out;
        dev_.setBufferSizes(32000, 1024);
        dev_.purge();
        cfg_ = {};
        cfg_.baudRate = s.firstBaud;
        cfg_.dataBits = s.dataBits;
        cfg_.rts = cfg_.dtr = platform::LineControl::Off;
        cfg_.writeTimeoutPerByteMs = 100000 / s.firstBaud;
        cfg_.writeTimeoutConstantMs = 3000;
        apply();
        for (auto [rts, dtr] : s.bootLines) lines(rts, dtr);
        drain();
        raw(s.boot1);
        clock_.advance(100);
        cfg_.baudRate = s.secondBaud;
        cfg_.writeTimeoutPerByteMs = 100000 / s.secondBaud;
        apply();
        drain();
        raw(s.boot2);
        // Sends one request and reads until the awaited byte (any byte when
        // none is named) or 5 s of silence, logging everything it reads.
        auto ask = [&](const std::string& step, std::uint8_t mode, const Bytes& data,
                       std::optional<std::uint8_t> want) {
            Exchange e;
            e.step = step;
            if (!data.empty()) {
                send(mode, data, s);
                e.writeError = lastWrite_.error;
                e.written = lastWritten_;
                e.asked = lastAsked_;
            }
            e.sentMs = platform::tickCount();
            for (;;) {
                const auto got = await();
                if (!got) break;
                e.read.push_back({*got, platform::tickCount()});
                if (!want || *got == *want) {
                    e.answered = true;
                    break;
                }
            }
            platform::QueueCounts q;
            if (dev_.queueCounts(q)) e.txAfter = q.tx;
            out.exchanges.push_back(e);
            return e.answered;
        };
        bool ok = ask("sync", s.firstMode, {0x00}, 0x00) && ask("start", s.dataMode, s.startWord, 0x55) &&
                  ask("bitrate:1", s.dataMode, {0x00}, 0x00) && ask("bitrate:2", s.dataMode, {0x55}, 0xAA);
        for (int i = 3; ok && i >= 0; --i) {
            ok = ask("identity:" + std::to_string(4 - i), s.dataMode, {static_cast<std::uint8_t>(0x41 + i)},
                     std::nullopt);
            if (ok) out.identity[static_cast<std::size_t>(i)] = out.exchanges.back().read.back().byte;
        }
        ok = ok && ask("accept", s.dataMode, {0x02}, 0x02);
        ok = ok && ask("ready", s.dataMode, {}, 0xAA);
        if (ok) clock_.advance(1000);
        std::vector<std::uint32_t> order;
        if (s.blockOrder) {
            order = *s.blockOrder;
        } else {
            for (std::uint32_t a = 0; a < image.size(); a += 128) {
                bool blank = true;
                for (std::uint32_t i = 0; i < 128; ++i) blank = blank && image[a + i] == 0xFF;
                if (!blank) order.push_back(a);
            }
        }
        for (std::size_t k = 0; ok && k < order.size(); ++k) {
            Bytes data(128, 0xFF);
            for (std::uint32_t i = 0; i < 128; ++i)
                if (order[k] + i < image.size()) data[i] = image[order[k] + i];
            ok = ask("block:" + std::to_string(k + 1), s.dataMode, sim::wire::blockPacket(order[k], data.data()),
                     0xFB);
        }
        const std::uint16_t sum = s.sum ? *s.sum : sim::wire::sum16(image.data(), image.size());
        ok = ok && ask("sum", s.dataMode, sim::wire::sumPacket(sum), 0xFB);
        if (ok) send(s.lastMode, {0x00}, s);
        if (ok && !s.afterCompletion.empty()) raw(s.afterCompletion);
        waitTx();
        for (auto [rts, dtr] : s.releaseLines) lines(rts, dtr);
        dev_.close();
        out.completed = ok;
        return out;
    }

    // Waits up to `ms` for one byte, one millisecond at a time.
    std::optional<std::uint8_t> await(std::uint32_t ms = 5000) {
        for (std::uint32_t i = 0; i <= ms; ++i) {
            std::uint8_t b = 0;
            std::size_t got = 0;
            dev_.read(&b, 1, got);
            if (got == 1) return b;
            clock_.advance(1);
        }
        return std::nullopt;
    }

private:
    void apply() { dev_.apply(cfg_); }
    void lines(bool rts, bool dtr) {
        cfg_.rts = rts ? platform::LineControl::On : platform::LineControl::Off;
        cfg_.dtr = dtr ? platform::LineControl::On : platform::LineControl::Off;
        apply();
        clock_.advance(1);
    }
    void drain() {
        clock_.advance(100);
        std::uint8_t buf[64];
        std::size_t got = 0;
        do dev_.read(buf, sizeof buf, got);
        while (got > 0);
    }
    void waitTx() {
        for (int i = 0; i < 10000; ++i) {
            platform::QueueCounts q;
            if (!dev_.queueCounts(q) || q.tx == 0) return;
            clock_.advance(1);
        }
    }
    void raw(const Bytes& b) {
        waitTx();
        lastWritten_ = 0;
        lastAsked_ = b.size();
        lastWrite_ = dev_.write(b.data(), b.size(), lastWritten_);
    }
    void send(std::uint8_t mode, const Bytes& data, const Script& s) {
        auto frames = sim::wire::relayFrames(mode, data.data(), data.size());
        if (s.frames) s.frames(request_, frames);
        ++request_;
        Bytes all;
        for (const auto& f : frames) all.insert(all.end(), f.begin(), f.end());
        raw(all);
    }

    platform::SerialDevice& dev_;
    platform::ManualClock& clock_;
    platform::PortConfig cfg_;
    int request_ = 0;
    platform::SerialStatus lastWrite_;
    std::size_t lastWritten_ = 0, lastAsked_ = 0;
};

// A small image: blocks with bytes that need escaping (one of them with an
// escape pair across the 220-byte cut), blank blocks between them that the
// host must skip, and one block in the last 128 bytes of the flash.
inline Bytes smallImage() {
    Bytes image(sim::wire::kFlashBytes, 0xFF);
    for (std::uint32_t i = 0; i < 128; ++i) image[0x1000 + i] = static_cast<std::uint8_t>(i);
    for (std::uint32_t i = 0; i < 128; ++i) image[0x1080 + i] = static_cast<std::uint8_t>(0xF0 + i % 16);
    image[0x2000 + 5] = 0x12;
    for (std::uint32_t i = 0; i < 128; ++i) image[0x2080 + i] = i < 42 ? 0xFA : 0x20;
    image[0x2080 + 127] = 0xFC;
    image[0x3FF80 + 127] = 0x00;
    return image;
}

struct Bench {
    platform::ManualClock clock{1000};
    platform::ScopedClock scoped{clock};
    sim::Radio radio;
    std::unique_ptr<platform::SerialDevice> dev;
    ScriptHost host;
    explicit Bench(sim::RadioOptions o = {}) : radio(std::move(o)), dev(radio.connect()), host(*dev, clock) {}
};

}  // namespace simtest
