#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "cli/devices.h"
#include "json/writer.h"
#include "platform/printable.h"
#include "platform/serialPorts.h"

namespace {

std::vector<PortListing> machine() {
    std::vector<PortListing> ports;
    platform::SerialPortInfo ftdi("/dev/ttyUSB0", {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"});
    ftdi.usbId = "0403:6001";
    ftdi.manufacturer = "FTDI";
    ftdi.product = "FT232R USB UART";
    ftdi.serial = "A50285BI";
    ftdi.driver = "ftdi_sio";
    ports.push_back({ftdi, {1, 9}, true});
    ports.back().identity = "usb:0403:6001";
    ports.back().portsLine = "COM1=usb:0403:6001";
    platform::SerialPortInfo uart("/dev/ttyS0");
    uart.driver = "serial8250";
    ports.push_back({uart, {}, true});
    platform::SerialPortInfo win("\\\\.\\COM3");
    win.friendlyName = "USB-SERIAL CH340 (COM3)";
    win.hardwareId = "USB\\VID_1A86&PID_7523&REV_0264";
    win.usbId = "1a86:7523";
    win.driver = "CH341SER_A64";
    ports.push_back({win, {3}, true});
    ports.back().identity = "usb:1a86:7523";
    ports.back().portsLine = "COM3=usb:1a86:7523";
    ports.push_back({{"/dev/serial/by-id/usb-gone", {}}, {5}, false});
    ports.push_back({{"sim", {}}, {7}, false});
    return ports;
}

TEST(CliPortList, AHeaderAndARowPerDeviceWithWhatTheSystemSaysOfIt) {
    EXPECT_EQ(cli::formatPortList(machine(), "/home/tech/.config/kt6143r/kt6143r.INI"),
              "Settings file: /home/tech/.config/kt6143r/kt6143r.INI\n"
              "COM         DEVICE        USB ID     IDENTITY       PRODUCT                  SERIAL    DRIVER\n"
              "COM1, COM9  /dev/ttyUSB0  0403:6001  usb:0403:6001  FTDI FT232R USB UART     A50285BI  ftdi_sio\n"
              "            [Ports] line: COM1=usb:0403:6001\n"
              "            by-id: /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n"
              "-           /dev/ttyS0    -          -              -                        -         serial8250\n"
              "COM3        \\\\.\\COM3      1a86:7523  usb:1a86:7523  USB-SERIAL CH340 (COM3)  -         CH341SER_A64\n"
              "            [Ports] line: COM3=usb:1a86:7523\n"
              "            hardware id: USB\\VID_1A86&PID_7523&REV_0264\n"
              "COM5        /dev/serial/by-id/usb-gone  (named in [Ports], not present)\n"
              "COM7        sim  (the simulated radio)\n");
    EXPECT_EQ(cli::formatPortList({}, "/x/kt6143r.INI (not present)"),
              "Settings file: /x/kt6143r.INI (not present)\nNo serial devices found.\n");
}

// A USB descriptor is the device's to choose and a [Ports] value the file's:
// neither may move the operator's cursor or recolour the terminal.
TEST(CliPortList, ControlBytesFromDevicesAndTheSettingsFileAreShownEscaped) {
    platform::SerialPortInfo odd("/dev/ttyUSB0", {"/dev/serial/by-id/usb-\x1b]0;x\x07-if00"});
    odd.usbId = "0403:6001";
    odd.product = "FT232R\x1b[2J";
    odd.serial = "A5\r0";
    odd.driver = "ftdi_sio";
    const std::string text = cli::formatPortList(
        {{odd, {1}, true}, {{"/dev/\x1b[31mred", {}}, {4}, false}}, "/tmp/\x1b[1mkt6143r.INI");
    // No raw escape, bell or carriage return may remain anywhere; the checks after this one make
    // sure the bytes are shown and not just removed.
    EXPECT_EQ(text.find_first_of("\x1b\x07\r"), std::string::npos) << text;
    EXPECT_NE(text.find("Settings file: /tmp/\\x1b[1mkt6143r.INI\n"), std::string::npos) << text;
    // The carriage return becomes the four characters \x0d and the 0 after it is the serial's own,
    // giving A5\x0d0. The two blanks between columns show that widths are measured on the escaped
    // text.
    EXPECT_NE(text.find("FT232R\\x1b[2J  A5\\x0d0  ftdi_sio\n"), std::string::npos) << text;
    EXPECT_NE(text.find("by-id: /dev/serial/by-id/usb-\\x1b]0;x\\x07-if00\n"), std::string::npos) << text;
    EXPECT_NE(text.find("COM4  /dev/\\x1b[31mred  (named in [Ports], not present)\n"), std::string::npos) << text;
}

TEST(CliPortList, JsonForScriptsWithNullWhereTheSystemSaysNothing) {
    const std::string j = cli::portListJson(machine(), "/x/kt6143r.INI");
    EXPECT_EQ(j.rfind("{\"settings_file\":\"/x/kt6143r.INI\",\"ports\":[{\"com\":[1,9],\"device\":\"/dev/ttyUSB0\","
                      "\"present\":true,\"simulated\":false,"
                      "\"by_id\":[\"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\"],"
                      "\"usb_id\":\"0403:6001\",\"manufacturer\":\"FTDI\",\"product\":\"FT232R USB UART\","
                      "\"serial\":\"A50285BI\",\"driver\":\"ftdi_sio\",\"friendly_name\":null,\"hardware_id\":null,"
                      "\"vendor_from_database\":null,\"model_from_database\":null,\"usb_identity\":\"usb:0403:6001\",\"ports_line\":\"COM1=usb:0403:6001\"},",
                      0),
              0u)
        << j;
    EXPECT_NE(j.find("\"hardware_id\":\"USB\\\\VID_1A86&PID_7523&REV_0264\""), std::string::npos) << j;
    EXPECT_NE(j.find("{\"com\":[5],\"device\":\"/dev/serial/by-id/usb-gone\",\"present\":false,"), std::string::npos) << j;
    EXPECT_NE(j.find("{\"com\":[7],\"device\":\"sim\",\"present\":false,\"simulated\":true,"), std::string::npos) << j;
    EXPECT_EQ(j.substr(j.size() - 3), "]}\n");
    EXPECT_EQ(cli::portListJson({}, ""), "{\"settings_file\":null,\"ports\":[]}\n");
}

// Four identical cables on a bench, two of them without serial numbers,
// and [Ports] naming cables by identity: each row says what names it alone
// and which line would map it, and an entry that fits two says so.
TEST(CliPortList, TheIdentityToCopyAndTheLineThatMapsIt) {
    const auto adapter = [](const std::string& path, const std::string& serial) {
        platform::SerialPortInfo d(path);
        d.usbId = serial.empty() ? "1a86:7523" : "0403:6001";
        d.serial = serial;
        return d;
    };
    // Each in COM N's default place, so the numbers come out alike on every system.
    const auto at = [](std::int32_t n) { return platform::defaultPortPath(n); };
    const std::vector<platform::SerialPortInfo> bench = {adapter(at(1), "A1"), adapter(at(2), "B2"), adapter(at(3), ""),
                                                         adapter(at(4), ""), {"/dev/ttyS0"}};
    const std::string ini = ::testing::TempDir() + "kt-identity-list-" + std::to_string(::getpid()) + ".INI";
    std::ofstream(ini) << "[Ports]\nCOM7=usb::B2\nCOM8=usb:1a86:7523\nCOM9=usb::GONE\n";
    const std::vector<PortListing> l = numberPorts(bench, readPortMap(ini));
    std::remove(ini.c_str());
    ASSERT_EQ(l.size(), 7u);
    const struct {
        std::vector<std::int32_t> com;
        const char* identity;
        const char* portsLine;
    } rows[] = {
        {{1}, "usb::A1", "COM1=usb::A1"},
        {{2, 7}, "usb::B2", "COM2=usb::B2"},
        {{3}, "", ""},  // nothing tells the two clones apart
        {{4}, "", ""},
        {{}, "", ""},   // not on USB
    };
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(l[i].portNumbers, rows[i].com);
        EXPECT_EQ(l[i].identity, rows[i].identity);
        EXPECT_EQ(l[i].portsLine, rows[i].portsLine);
    }
    EXPECT_EQ(l[5].device.path, "usb:1a86:7523");
    EXPECT_EQ(l[5].fitting, (std::vector<std::string>{at(3), at(4)}));
    EXPECT_EQ(l[6].device.path, "usb::GONE");
    EXPECT_TRUE(l[6].fitting.empty());

    const std::string text = cli::formatPortList(l);
    EXPECT_NE(text.find("COM8        usb:1a86:7523  (named in [Ports], fits 2 devices: " + platform::printable(at(3)) +
                        ", " + platform::printable(at(4)) + ")\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("COM9        usb::GONE  (named in [Ports], not present)\n"), std::string::npos) << text;
    const std::string j = cli::portListJson(l, "");
    EXPECT_NE(j.find("\"device\":" + json::quote(at(3)) + ",\"present\":true"), std::string::npos) << j;
    EXPECT_NE(j.find("\"usb_identity\":null,\"ports_line\":null"), std::string::npos) << j;
    EXPECT_NE(j.find("\"usb_identity\":\"usb::B2\",\"ports_line\":\"COM2=usb::B2\""), std::string::npos) << j;
}

}  // namespace
