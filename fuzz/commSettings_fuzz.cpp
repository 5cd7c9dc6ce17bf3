// Serial settings text ("9600,N,8,1"): any bytes, up to the first zero, as
// the text given to open() on a device that accepts everything. Whatever the
// text, open and close must not fail unsafely, a port that opened must hold
// a usable configuration, and a rate of 0 must be refused before it reaches
// the device, which derives its write timeout from it.
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzzerCommon.h"
#include "link/serialLink.h"

namespace {

class AcceptingDevice final : public platform::SerialDevice {
public:
    platform::SerialStatus open(const std::string&) override {
        open_ = true;
        return {};
    }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    platform::SerialStatus setBufferSizes(std::uint32_t, std::uint32_t) override { return {}; }
    platform::SerialStatus purge() override { return {}; }
    platform::SerialStatus apply(const platform::PortConfig& c) override {
        KT_FUZZ_CHECK(c.baudRate != 0);
        KT_FUZZ_CHECK(c.dataBits >= 4 && c.dataBits <= 8);
        return {};
    }
    platform::SerialStatus queueCounts(platform::QueueCounts& out) override {
        out = {};
        return {};
    }
    platform::SerialStatus read(std::uint8_t*, std::size_t, std::size_t& got) override {
        got = 0;
        return {};
    }
    platform::SerialStatus write(const std::uint8_t*, std::size_t n, std::size_t& written) override {
        written = n;
        return {};
    }

private:
    bool open_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The text as a C string, cut at the first zero byte like any caller's.
    std::vector<char> settings(data, data + (data ? size : 0));
    settings.push_back('\0');

    comm::SerialLink port;
    port.setPortOpener([](std::int32_t) {
        return PortTarget{std::make_unique<AcceptingDevice>(), "fuzz"};
    });
    const bool opened = port.open(1, settings.data());
    KT_FUZZ_CHECK(opened == port.isOpen());
    // The configuration is computed for any parsed rate, 0 included.
    const platform::PortConfig c = port.config();
    KT_FUZZ_CHECK(c.dataBits >= 4 && c.dataBits <= 8);
    if (opened) {
        const std::uint8_t probe[] = {0x55, 0xAA};
        port.write(probe, sizeof probe);
        KT_FUZZ_CHECK(!port.writeFailed());
    } else {
        KT_FUZZ_CHECK(!port.lastError().ok());
    }
    port.close();
    KT_FUZZ_CHECK(!port.isOpen());
    // A closed port can be opened again with the same text.
    KT_FUZZ_CHECK(port.open(1, settings.data()) == opened);
    port.close();
    return 0;
}
