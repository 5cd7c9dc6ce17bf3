#include <gtest/gtest.h>

#include "cli/gangTargets.h"
#include "cli/options.h"

namespace {

using cli::parseArguments;

// Order is part of the result: "8,2" must stay {8, 2} rather than be sorted, because devices are
// later paired with ports by position. Ranges include both ends, so "5-8" gives four ports and
// "9-9" gives one.
TEST(GangPortList, ListsAndRangesInTheOrderGiven) {
    const struct {
        const char* text;
        std::vector<std::int32_t> ports;
    } good[] = {
        {"3", {3}}, {"1,3,5-8", {1, 3, 5, 6, 7, 8}}, {"256", {256}}, {"9-9", {9}}, {"8,2", {8, 2}},
        // Windows' own names, in any case, mean the same numbers everywhere.
        {"COM3", {3}}, {"com12", {12}}, {"Com1-COM3", {1, 2, 3}}, {"COM2,com4-5", {2, 4, 5}},
    };
    for (const auto& c : good) {
        std::string why;
        const auto got = cli::parsePortList(c.text, why);
        // Must stop the test on failure, since the next line dereferences the result.
        ASSERT_TRUE(got) << c.text << ": " << why;
        EXPECT_EQ(*got, c.ports) << c.text;
    }
    // The wording depends on the input's shape. A lone item is reported as "invalid port number",
    // while a bad item in a comma list is quoted together with the whole list. The --device hint
    // appears for text that doesn't read as a port, such as "ttyUSB0" or a bare "COM", but not for
    // "COM257", which is only out of range.
    const struct {
        const char* text;
        const char* why;
    } bad[] = {
        {"0", "invalid port number '0' (1 to 256)"},
        {"1,,2", "invalid port '' in '1,,2' (1 to 256)"},
        {"1,", "invalid port '' in '1,' (1 to 256)"},
        {"5-", "invalid port number '5-' (1 to 256)"},
        {"2-257", "invalid port number '2-257' (1 to 256)"},
        {"1,3-x", "invalid port '3-x' in '1,3-x' (1 to 256); to open a device by its name or path, use --device 1,3-x"},
        {"COM0", "invalid port number 'COM0' (1 to 256)"},
        {"COM257", "invalid port number 'COM257' (1 to 256)"},
        // A path or a device's name: the user meant --device.
        {"/dev/ttyUSB0", "invalid port number '/dev/ttyUSB0' (1 to 256); to open a device by its name or path, use "
                         "--device /dev/ttyUSB0"},
        {"\\\\.\\COM3", "invalid port number '\\\\.\\COM3' (1 to 256); to open a device by its name or path, use "
                      "--device \\\\.\\COM3"},
        {"ttyUSB0", "invalid port number 'ttyUSB0' (1 to 256); to open a device by its name or path, use --device ttyUSB0"},
        {"COM", "invalid port number 'COM' (1 to 256); to open a device by its name or path, use --device COM"},
        {"8-5", "port range '8-5' runs backwards"},
        {"1-2-3", "invalid port number '1-2-3' (1 to 256)"},
    };
    for (const auto& c : bad) {
        std::string why;
        EXPECT_FALSE(cli::parsePortList(c.text, why)) << c.text;
        EXPECT_EQ(why, c.why);
    }
}

// One expected target, compared field by field with the resolved one. The label is also the trace
// text that identifies a failing entry.
struct Expect {
    std::int32_t port;
    const char* device;
    bool simulated;
    const char* faults;
    const char* label;
};

// With ports given, each label comes from the port number, even when a device path is paired with
// it. With devices alone, a path is its own label and simulated devices are numbered among
// themselves: the third device below is "sim#2", because "/dev/x" between them takes no number.
TEST(GangTargets, PortsAndDevicesPairUpOrStandAlone) {
    const struct {
        std::vector<std::string> args;
        std::vector<Expect> targets;
    } cases[] = {
        {{}, {{1, "", false, "", "COM1"}}},
        {{"--port", "1,3", "--port", "5"}, {{1, "", false, "", "COM1"}, {3, "", false, "", "COM3"}, {5, "", false, "", "COM5"}}},
        {{"--port", "1-2", "--device", "/dev/a", "--device", "/dev/b"},
         {{1, "/dev/a", false, "", "COM1"}, {2, "/dev/b", false, "", "COM2"}}},
        // One simulated device, or --simulate, serves every port.
        {{"--port", "1-2", "--device", "sim:busy"}, {{1, "sim", true, "busy", "COM1"}, {2, "sim", true, "busy", "COM2"}}},
        {{"--port", "4,7", "--simulate=busy"}, {{4, "sim", true, "busy", "COM4"}, {7, "sim", true, "busy", "COM7"}}},
        // Devices alone keep the default port and are told apart by place.
        {{"--device", "sim", "--device", "/dev/x", "--device", "sim:silent@sum"},
         {{1, "sim", true, "", "sim#1"}, {1, "/dev/x", false, "", "/dev/x"}, {1, "sim", true, "silent@sum", "sim#2"}}},
    };
    for (const auto& c : cases) {
        const auto r = parseArguments(c.args);
        ASSERT_EQ(r.action, cli::Action::Run) << r.error;
        std::string why;
        // The 1 is the port expected for targets whose arguments name none, as in the first and
        // last cases.
        const auto got = cli::resolveTargets(r.options, 1, why);
        // Sizes must match before the loop, which uses one index for both lists.
        ASSERT_EQ(got.size(), c.targets.size()) << why;
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(c.targets[i].label);
            EXPECT_EQ(got[i].port, c.targets[i].port);
            EXPECT_EQ(got[i].device, c.targets[i].device);
            EXPECT_EQ(got[i].simulated, c.targets[i].simulated);
            EXPECT_EQ(got[i].faults, c.targets[i].faults);
            EXPECT_EQ(got[i].label, c.targets[i].label);
        }
    }
}

TEST(GangTargets, OnePortRunsKeepTheirSingleFields) {
    const auto a = parseArguments({"--port", "7", "--device", "/dev/ttyS0"});
    EXPECT_EQ(a.options.port, 7);
    EXPECT_EQ(a.options.device, "/dev/ttyS0");
    // Only the first colon separates "sim" from the fault text, so the later one in "block:10"
    // survives.
    const auto b = parseArguments({"--device", "sim:silent@block:10"});
    EXPECT_TRUE(b.options.simulate);
    EXPECT_EQ(b.options.faults, "silent@block:10");
    // In the options a simulated device is a flag with an empty device name; the name "sim"
    // appears only in resolved targets.
    EXPECT_TRUE(b.options.device.empty());
}

TEST(GangTargets, CombinationsThatNameNoGangAreUsageErrors) {
    std::vector<std::string> many;
    // Builds 33 device pairs, one over the limit of 32, to show that devices without ports are
    // counted too.
    for (int i = 0; i < 33; ++i) many.insert(many.end(), {"--device", "sim"});
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--port", "1-33"}, "at most 32 ports in one run (33 given)"},
        {many, "at most 32 ports in one run (33 given)"},
        {{"--port", "1-3", "--port", "2"}, "port 2 is named twice"},
        {{"--port", "1-3", "--device", "/dev/a", "--device", "/dev/b"},
         "3 ports but 2 devices: give one --device per port, or --device sim for all"},
        {{"--port", "1-2", "--device", "/dev/a"}, "2 ports but 1 device: give one --device per port, or --device sim for all"},
        {{"--simulate", "--device", "sim"}, "options '--simulate' and '--device' exclude each other"},
    };
    // The action and the message are both checked, and resolving is never called.
    for (const auto& c : cases) {
        const auto r = parseArguments(c.args);
        EXPECT_EQ(r.action, cli::Action::UsageError) << c.message;
        EXPECT_EQ(r.error, c.message);
    }
    // The largest gang is fine.
    EXPECT_EQ(parseArguments({"--port", "1-32"}).action, cli::Action::Run);
}

}  // namespace

namespace {

// --port all: each adapter keeps the COM number that leads to it, one that
// no number reaches gets a free one, and every label says which cable.
TEST(GangTargets, AllTakesEveryUsbAdapterWithANumberAndANameOfItsOwn) {
    const auto adapter = [](const std::string& path, const std::string& usbId, const std::string& serial) {
        platform::SerialPortInfo d(path);
        d.usbId = usbId;
        d.serial = serial;
        return d;
    };
    const std::string com2 = platform::defaultPortPath(2), com1 = platform::defaultPortPath(1);
    const std::vector<platform::SerialPortInfo> present = {
        adapter(com2, "1a86:7523", ""), adapter(com1, "1a86:7523", ""),  // two alike, no serial numbers
        adapter("/dev/ttyACM0", "2341:0043", "85735"),                    // no COM number leads there
        platform::SerialPortInfo(platform::defaultPortPath(9)),           // built in
    };
    std::string why;
    const std::vector<cli::GangTarget> t = cli::allAdapterTargets(present, why);
    ASSERT_EQ(t.size(), 3u) << why;
    EXPECT_EQ(t[0].device, com1);  // only where each is plugged in tells the clones apart
    EXPECT_EQ(t[0].port, 1);
    EXPECT_EQ(t[0].label, "COM1");
    EXPECT_EQ(t[1].device, com2);
    EXPECT_EQ(t[1].port, 2);
    EXPECT_EQ(t[2].device, "usb::85735");  // its shortest unique name
    EXPECT_EQ(t[2].port, 3);
    EXPECT_EQ(t[2].label, "usb::85735");

    EXPECT_TRUE(cli::allAdapterTargets({platform::SerialPortInfo(com1)}, why).empty());
    EXPECT_EQ(why, "--port all: no USB-serial adapter is present (present: " + com1 + ")");
}

}  // namespace
