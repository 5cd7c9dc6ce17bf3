#include <gtest/gtest.h>

#include "platform/tick.h"
#include "sim/radio.h"
#include "script_host.h"

namespace {

using simtest::Bytes;
using simtest::Script;
using simtest::ScriptHost;

// A small image: a few blocks, with bytes that need escaping, and blank
// blocks between them that the host must skip.
Bytes smallImage() {
    Bytes image(sim::wire::kFlashBytes, 0xFF);
    for (std::uint32_t i = 0; i < 128; ++i) image[0x1000 + i] = static_cast<std::uint8_t>(i);
    for (std::uint32_t i = 0; i < 128; ++i) image[0x1080 + i] = static_cast<std::uint8_t>(0xF0 + i % 16);
    image[0x2000 + 5] = 0x12;
    image[0x3FF80 + 127] = 0x00;
    return image;
}

struct Bench {
    platform::ManualClock clock{1000};
    platform::ScopedClock scoped{clock};
    sim::Radio radio;
    std::unique_ptr<platform::SerialDevice> dev;
    explicit Bench(sim::RadioOptions o = {}) : radio(std::move(o)), dev(radio.connect()) {}
};

TEST(RadioExchange, ScriptedWriteCompletesWithTheImageInFlash) {
    Bench b;
    ScriptHost host(*b.dev, b.clock);
    const Bytes image = smallImage();
    const auto out = host.run(image);
    EXPECT_TRUE(out.completed);
    EXPECT_EQ(out.identity, (std::array<std::uint8_t, 4>{'6', '1', '4', '3'}));
    EXPECT_EQ(b.radio.flash(), image);
    EXPECT_TRUE(b.radio.violations().empty()) << b.radio.violations()[0].phase << ": " << b.radio.violations()[0].what;
    const auto units = b.radio.units();
    ASSERT_EQ(units.size(), 1u);
    EXPECT_TRUE(units[0].completed);
    EXPECT_TRUE(units[0].ended);
    EXPECT_EQ(units[0].blocks, 4u);
    EXPECT_EQ(units[0].identityAsked, 0x0F);
}

}  // namespace
