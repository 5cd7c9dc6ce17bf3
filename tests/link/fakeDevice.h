// A scriptable serial device for the link's tests. Its state lives in a
// FakePort the test keeps, so it stays readable after the link has
// destroyed the device on close.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "link/portOpener.h"
#include "platform/serialDevice.h"

struct FakePort {
    // What happened.
    bool open = false;
    std::string openedPath;
    int opens = 0;
    int closes = 0;
    int purges = 0;
    std::uint32_t rxBufferSize = 0, txBufferSize = 0;
    std::vector<platform::PortConfig> applied;
    std::vector<std::size_t> writeSizes;  // every write call, 0-byte ones too
    std::vector<std::uint8_t> sent;

    // What the test scripts.
    std::deque<std::uint8_t> incoming;
    std::uint32_t driverTx = 0;             // the driver's transmit count
    std::size_t writeLimit = SIZE_MAX;      // a write takes at most this many bytes
    platform::SerialStatus openResult;      // failure of open
    platform::SerialStatus bufferResult;    // failure of setBufferSizes
    platform::SerialStatus purgeResult;     // failure of purge
    platform::SerialStatus applyResult;     // failure of apply
    platform::SerialStatus countsResult;    // failure of queueCounts
    platform::SerialStatus readResult;      // failure of read
};

class FakeDevice final : public platform::SerialDevice {
public:
    explicit FakeDevice(FakePort& port) : p_(port) {}

    platform::SerialStatus open(const std::string& path) override {
        ++p_.opens;
        if (!p_.openResult.ok()) return p_.openResult;
        p_.open = true;
        p_.openedPath = path;
        return {};
    }
    void close() override {
        if (p_.open) ++p_.closes;
        p_.open = false;
    }
    bool isOpen() const override { return p_.open; }
    platform::SerialStatus setBufferSizes(std::uint32_t rx, std::uint32_t tx) override {
        p_.rxBufferSize = rx;
        p_.txBufferSize = tx;
        return p_.bufferResult;
    }
    platform::SerialStatus purge() override {
        ++p_.purges;
        return p_.purgeResult;
    }
    platform::SerialStatus apply(const platform::PortConfig& c) override {
        p_.applied.push_back(c);
        return p_.applyResult;
    }
    platform::SerialStatus queueCounts(platform::QueueCounts& out) override {
        if (!p_.countsResult.ok()) return p_.countsResult;
        out.rx = static_cast<std::uint32_t>(p_.incoming.size());
        out.tx = p_.driverTx;
        return {};
    }
    platform::SerialStatus read(std::uint8_t* buf, std::size_t n, std::size_t& got) override {
        got = 0;
        if (!p_.readResult.ok()) return p_.readResult;
        while (got < n && !p_.incoming.empty()) {
            buf[got++] = p_.incoming.front();
            p_.incoming.pop_front();
        }
        return {};
    }
    platform::SerialStatus write(const std::uint8_t* buf, std::size_t n, std::size_t& written) override {
        p_.writeSizes.push_back(n);
        written = std::min(n, p_.writeLimit);
        p_.sent.insert(p_.sent.end(), buf, buf + written);
        if (written < n) return {platform::SerialError::Timeout, 0, "fake write timeout"};
        return {};
    }

private:
    FakePort& p_;
};

// An opener that hands out FakeDevices on `port` under `path`.
inline PortOpener fakeOpener(FakePort& port, std::string path = "/dev/fake0") {
    return [&port, path](std::int32_t) {
        return PortTarget{std::make_unique<FakeDevice>(port), path};
    };
}
