// The device watch on Windows: a port that a driver registers (here the
// test's own entry in the registry's SERIALCOMM list) signals the watch.
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/deviceWatch.h"
#include "platform/heartbeat.h"

namespace {

bool watchChanged(platform::DeviceWatch& watch, platform::Heartbeat& heart, std::uint32_t ms) {
    const platform::InputWait in = watch.prepareWait();
    platform::Heartbeat::Wait w;
    w.timeoutMs = ms;
    w.inputs = {&in, 1};
    w.wakeable = false;
    const bool ready = heart.wait(w).inputs != 0;
    if (ready) watch.takeChanges();
    return ready;
}

TEST(DeviceWatchWin, APortRegisteredOrRemovedSignalsTheWatch) {
    std::string why;
    auto watch = platform::makeSystemDeviceWatch({"\\\\.\\COM37"}, why);
    ASSERT_TRUE(watch) << why;
    platform::Heartbeat heart;
    EXPECT_FALSE(watchChanged(*watch, heart, 0));

    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr, REG_OPTION_VOLATILE,
                              KEY_READ | KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS)
        << "no write access to HKLM (the tests need wine's administrator)";
    while (watchChanged(*watch, heart, 0)) {
    }
    const std::string name = "\\Device\\KtWatchTest" + std::to_string(GetCurrentProcessId());
    const char port[] = "COM37";
    RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(port), sizeof port);
    EXPECT_TRUE(watchChanged(*watch, heart, 5000));
    EXPECT_FALSE(watchChanged(*watch, heart, 0)) << "the event was reset";
    RegDeleteValueA(key, name.c_str());
    EXPECT_TRUE(watchChanged(*watch, heart, 5000));
    RegCloseKey(key);
}

// The window's tick thread may still sleep on a wait when the controller
// replaces the watch (another port chosen): the event must outlive it.
TEST(DeviceWatchWin, AWaitTakenOutlivesItsWatch) {
    std::string why;
    auto watch = platform::makeSystemDeviceWatch({"\\\\.\\COM37"}, why);
    ASSERT_TRUE(watch) << why;
    const platform::InputWait in = watch->prepareWait();
    watch.reset();
    EXPECT_NE(WaitForSingleObject(reinterpret_cast<HANDLE>(in.handle), 0), WAIT_FAILED);
}

}  // namespace
