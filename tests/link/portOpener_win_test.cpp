// COM numbers on Windows: \\.\COM<N> by default, and a [Ports] entry only
// when it names a place that does not depend on the current folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>

#include "link/portOpener.h"

namespace {

namespace fs = std::filesystem;

struct WinPorts : ::testing::Test {
    fs::path ini = fs::temp_directory_path() / ("kt-ports-" + std::to_string(GetCurrentProcessId()) + ".INI");
    ~WinPorts() override { fs::remove(ini); }
    void write(const std::string& text) { std::ofstream(ini, std::ios::binary) << text; }
};

TEST_F(WinPorts, DefaultsAndMappings) {
    write("[Ports]\r\n"
          "COM1=\\\\.\\COM12\r\n"
          "COM2=C:\\ports\\bench-radio\r\n"
          "COM3=\\\\rig\\share\\radio\r\n"
          "COM4=sim\r\n"
          "COM5=COM7\r\n"
          "COM6=ports\\radio\r\n"
          "COM7=\\ports\\radio\r\n"
          "COM8=C:radio\r\n"
          "COM9=\r\n");
    struct Case {
        std::int32_t port;
        const char* path;
    };
    const Case cases[] = {
        {1, "\\\\.\\COM12"},
        {2, "C:\\ports\\bench-radio"},
        {3, "\\\\rig\\share\\radio"},
        {4, "sim"},
        {5, ""},  // a bare name would be looked up in the current folder
        {6, ""},
        {7, ""},  // the root of whatever drive is current
        {8, ""},
        {9, "\\\\.\\COM9"},  // an empty entry counts as none
        {10, "\\\\.\\COM10"},
        {256, "\\\\.\\COM256"},
        {257, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(portPath(c.port, readPortMap(ini.string())), c.path) << c.port;
    EXPECT_EQ(portPath(3, PortMap{}), "\\\\.\\COM3");
}

TEST_F(WinPorts, AMappedDeviceIsNumberedWhateverTheCaseOfItsName) {
    write("[Ports]\r\nCOM5=\\\\.\\com3\r\n");
    const std::vector<PortListing> l = numberPorts({{"\\\\.\\COM3", {}}, {"\\\\.\\COM4", {}}}, readPortMap(ini.string()));
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].device.path, "\\\\.\\COM3");
    EXPECT_EQ(l[0].portNumbers, (std::vector<std::int32_t>{3, 5}));
    EXPECT_EQ(l[1].portNumbers, (std::vector<std::int32_t>{4}));
}

}  // namespace
