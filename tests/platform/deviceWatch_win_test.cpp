// The device watch on Windows: a port that a driver registers (here the
// test's own entry in the registry's SERIALCOMM list) signals the watch.
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/deviceWatch.h"
#include "platform/heartbeat.h"
#include "platform/osError.h"
#include "platform/tick.h"
#include "platform/win/deviceWatch_win.h"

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

// The registry refusing the watch, through the call table, in virtual
// time: the watch looks once a second, says why, and is told again once
// the registry gives the watch back.
TEST(DeviceWatchWin, ARefusedWatchLooksOnceASecondUntilTheRegistryGivesItBack) {
    struct Case {
        const char* name;
        bool refuseOpen;
        const char* said;
    };
    for (const Case& c : {Case{"key refused", true, "RegOpenKeyEx HKLM\\HARDWARE\\DEVICEMAP: "},
                          Case{"notification refused", false, "RegNotifyChangeKeyValue HKLM\\HARDWARE\\DEVICEMAP: "}}) {
        SCOPED_TRACE(c.name);
        platform::ManualClock clock{5000};
        platform::ScopedClock scoped{clock};
        bool refuse = true;
        platform::win::RegistryCalls calls = platform::win::realRegistryCalls();
        auto open = calls.openDeviceMap;
        auto notify = calls.notify;
        calls.openDeviceMap = [&, open](HKEY* key) {
            return refuse && c.refuseOpen ? static_cast<LSTATUS>(ERROR_ACCESS_DENIED) : open(key);
        };
        calls.notify = [&, notify](HKEY key, HANDLE event) {
            return refuse && !c.refuseOpen ? static_cast<LSTATUS>(ERROR_ACCESS_DENIED) : notify(key, event);
        };
        std::string why;
        auto watch = platform::win::makeRegistryDeviceWatch(calls, why);
        ASSERT_TRUE(watch);
        EXPECT_EQ(why, std::string(c.said) + platform::osErrorText(ERROR_ACCESS_DENIED));
        EXPECT_EQ(watch->slowLook(), why);

        platform::Heartbeat heart;
        const std::uint32_t t0 = platform::tickCount();
        ASSERT_TRUE(watch->prepareWait().dueTick);
        EXPECT_EQ(*watch->prepareWait().dueTick - t0, platform::kSlowLookMs);
        EXPECT_FALSE(watch->takeChanges());
        EXPECT_TRUE(watchChanged(*watch, heart, 60000));
        EXPECT_EQ(platform::tickCount() - t0, platform::kSlowLookMs);

        refuse = false;  // the next look watches again
        EXPECT_TRUE(watchChanged(*watch, heart, 60000));
        EXPECT_EQ(watch->slowLook(), "");
        EXPECT_FALSE(watch->prepareWait().dueTick);
    }
}

}  // namespace
