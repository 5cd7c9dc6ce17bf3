// The port listing from the registry's SERIALCOMM key, which drivers fill
// as ports come and go. The test adds its own entries (the key is rebuilt
// at every start of the system) and takes them away again.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

#include "platform/serialPorts.h"

namespace {

struct SerialCommEntries {
    HKEY key = nullptr;
    std::vector<std::string> added;

    SerialCommEntries() {
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr, REG_OPTION_VOLATILE,
                        KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
    }
    ~SerialCommEntries() {
        for (const std::string& name : added) RegDeleteValueA(key, name.c_str());
        if (key) RegCloseKey(key);
    }
    void add(const std::string& device, const std::string& port) {
        const std::string name = device + std::to_string(GetCurrentProcessId());
        RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(port.c_str()),
                       static_cast<DWORD>(port.size() + 1));
        added.push_back(name);
    }
};

std::vector<std::string> paths() {
    std::vector<std::string> p;
    for (const platform::SerialPortInfo& i : platform::listSerialPorts()) p.push_back(i.path);
    return p;
}

TEST(WinSerialPorts, PortsByNumberThenOtherNames) {
    SerialCommEntries entries;
    ASSERT_NE(entries.key, nullptr) << "no write access to HKLM (the tests need wine's administrator)";
    entries.add("\\Device\\KtTestVCP", "COM211");
    entries.add("\\Device\\KtTestSerial", "COM27");
    entries.add("\\Device\\KtTestPair", "CNCA9");
    const std::vector<std::string> p = paths();
    const auto at = [&](const char* path) { return std::find(p.begin(), p.end(), path) - p.begin(); };
    ASSERT_LT(at("\\\\.\\COM27"), static_cast<long long>(p.size()));
    ASSERT_LT(at("\\\\.\\COM211"), static_cast<long long>(p.size()));
    ASSERT_LT(at("\\\\.\\CNCA9"), static_cast<long long>(p.size()));
    EXPECT_LT(at("\\\\.\\COM27"), at("\\\\.\\COM211"));  // by number, not by text
    EXPECT_LT(at("\\\\.\\COM211"), at("\\\\.\\CNCA9"));
    EXPECT_EQ(platform::defaultPortPath(211), "\\\\.\\COM211");
}

}  // namespace
