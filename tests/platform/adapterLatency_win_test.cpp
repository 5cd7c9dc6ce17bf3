// The adapter's latency timer from FTDI's registry entries, written by the
// test into the registry (under wine, the prefix's own).
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/adapterLatency.h"

namespace {

constexpr char kDevice[] = "SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\VID_0403+PID_6001+KTTEST0A";

TEST(AdapterLatencyWin, TheTimerOfTheFtdiPortWithThatNameAndTheFix) {
    HKEY params = nullptr;
    const std::string key = std::string(kDevice) + "\\0000\\Device Parameters";
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &params, nullptr) !=
        ERROR_SUCCESS)
        GTEST_SKIP() << "the registry's FTDIBUS key cannot be written here";
    const char name[] = "COM77";
    const DWORD ms = 16;
    RegSetValueExA(params, "PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof name);
    RegSetValueExA(params, "LatencyTimer", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&ms), sizeof ms);
    RegCloseKey(params);

    const platform::AdapterLatency found = platform::adapterLatency("\\\\.\\com77");
    const platform::AdapterLatency other = platform::adapterLatency("\\\\.\\COM78");
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kDevice);

    ASSERT_TRUE(found.timerMs);
    EXPECT_EQ(*found.timerMs, 16);
    EXPECT_EQ(found.where, "HKLM\\" + key + "\\LatencyTimer");
    EXPECT_EQ(platform::adapterLatencyFix(found, "\\\\.\\COM77"),
              "The adapter's latency timer is 16 ms (HKLM\\" + key +
                  "\\LatencyTimer): set it to 1 in Device Manager: COM77's Properties, Port Settings, Advanced, "
                  "Latency Timer (msec); then unplug the adapter and plug it in again.");
    EXPECT_FALSE(other.timerMs);
}

}  // namespace
