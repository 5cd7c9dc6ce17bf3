// Ports named by the cable's USB identity: found wherever the cable is
// plugged in, refused with the choices when more than one cable fits.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fakeSurvey.h"
#include "platform/serialPorts.h"
#include "platform/usbIdentity.h"
#include "shell/portAdvice.h"
#include "shell/ports.h"

namespace {

namespace fs = std::filesystem;

struct UsbSettings {
    fs::path file = fs::path(::testing::TempDir()) /
                    ("kt-usb-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".INI");
    explicit UsbSettings(const std::string& text) { std::ofstream(file) << text; }
    ~UsbSettings() { fs::remove(file); }
};

// Paths in the system's own form: COM N's default device.
std::string socketPath(std::int32_t n) { return platform::defaultPortPath(n); }

platform::SerialPortInfo usbCable(std::int32_t at, const std::string& usbId, const std::string& serial) {
    platform::SerialPortInfo d(socketPath(at));
    d.usbId = usbId;
    d.serial = serial;
    d.manufacturer = "FTDI";
    d.product = "FT232R USB UART";
    return d;
}

shell::PortPlan usbPlanFor(const UsbSettings& ini, const FakeSurvey& machine) {
    shell::PortPlan plan;
    plan.ports = readPortMap(ini.file.string());
    plan.survey = &machine.survey;
    return plan;
}

TEST(UsbIdentityPort, FollowsItsCableToAnotherSocket) {
    const UsbSettings ini("[Ports]\nCOM3=usb:0403:6001:A10KX5Q\n");
    FakeSurvey machine;
    machine.devices = {usbCable(1, "0403:6001", "B77"), usbCable(2, "0403:6001", "A10KX5Q")};
    const shell::PortPlan plan = usbPlanFor(ini, machine);
    shell::PortProblem problem;
    PortOpener open = shell::makePortOpener(plan, problem);
    ASSERT_TRUE(open);

    PortTarget monday = open(3);
    EXPECT_EQ(monday.path, socketPath(2));
    EXPECT_EQ(monday.identity, "usb:0403:6001:A10KX5Q");
    EXPECT_NE(monday.device, nullptr);
    EXPECT_EQ(shell::portDeviceLine(shell::lookUpPort(3, plan, machine.survey)),
              "usb:0403:6001:A10KX5Q = " + socketPath(2) + " ([Ports], present: FTDI FT232R USB UART)");

    // Replugged overnight: the same cable now comes up as another device.
    machine.devices = {usbCable(1, "0403:6001", "A10KX5Q"), usbCable(6, "0403:6001", "B77")};
    EXPECT_EQ(open(3).path, socketPath(1));
    EXPECT_EQ(shell::lookUpPort(3, plan, machine.survey).path, socketPath(1));

    // Unplugged: no device, and the open is refused as a missing device is.
    machine.devices = {usbCable(6, "0403:6001", "B77")};
    PortTarget gone = open(3);
    EXPECT_EQ(gone.device, nullptr);
    EXPECT_EQ(gone.path, "usb:0403:6001:A10KX5Q");
    EXPECT_EQ(gone.why.error, platform::SerialError::NotFound);
    const shell::PortDevice absent = shell::lookUpPort(3, plan, machine.survey);
    EXPECT_FALSE(absent.present);
    EXPECT_EQ(shell::portDeviceLine(absent), "usb:0403:6001:A10KX5Q ([Ports], not present)");
    const std::vector<std::string> lines = shell::explainOpenFailure(3, gone.path, gone.why, plan, machine.survey);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "COM 3 = usb:0403:6001:A10KX5Q (from [Ports] in " + ini.file.string() + ")");
    EXPECT_EQ(lines[2], "No USB device present has the identity usb:0403:6001:A10KX5Q: plug in the cable it names, "
                        "or correct the line COM3= in [Ports] of " + ini.file.string() + ".");
    EXPECT_EQ(lines[3], "Serial devices present:");
    EXPECT_EQ(lines[4], "  " + socketPath(6) + ", FTDI FT232R USB UART, usb::B77");
}

TEST(UsbIdentityPort, TwoIdenticalCablesWithoutSerialNumbersAreNamedNotGuessed) {
    const UsbSettings ini("[Ports]\nCOM3=usb:1a86:7523\n");
    FakeSurvey machine;
    machine.devices = {usbCable(1, "1a86:7523", ""), usbCable(4, "1a86:7523", ""), usbCable(2, "0403:6001", "A1")};
    const shell::PortPlan plan = usbPlanFor(ini, machine);
    shell::PortProblem problem;
    PortTarget t = shell::makePortOpener(plan, problem)(3);
    EXPECT_EQ(t.device, nullptr);
    EXPECT_EQ(t.why.error, platform::SerialError::Ambiguous);
    EXPECT_EQ(t.why.detail, "usb:1a86:7523: 2 devices present have that identity: " + socketPath(1) +
                                " (no serial number), " + socketPath(4) + " (no serial number)");

    EXPECT_EQ(shell::portDeviceLine(shell::lookUpPort(3, plan, machine.survey)),
              "usb:1a86:7523 ([Ports], 2 devices fit: " + socketPath(1) + ", " + socketPath(4) + ")");
    const std::vector<std::string> lines = shell::explainOpenFailure(3, t.path, t.why, plan, machine.survey);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[1], "Reason: more than one device fits (" + t.why.detail + ").");
    EXPECT_EQ(lines[2], "usb:1a86:7523 fits more than one device; none is guessed. Name one of them:");
    EXPECT_EQ(lines[3], "  " + socketPath(1) + ", FTDI FT232R USB UART, no serial number: COM3=" + socketPath(1));
    EXPECT_EQ(lines[4], "  " + socketPath(4) + ", FTDI FT232R USB UART, no serial number: COM3=" + socketPath(4));
    EXPECT_EQ(lines[5], "Adapters without a serial number are told apart only by where they are plugged in.");
    EXPECT_NE(shell::openFailureSummary(3, t.path, t.why, plan, machine.survey).find("name one by its serial number or path"),
              std::string::npos);
}

TEST(UsbIdentityPort, ASerialNumberAloneFindsTheCableOfAnyMaker) {
    const UsbSettings ini("[Ports]\nCOM2=usb::A10KX5Q\nCOM4=usb:0403\nCOM5=usb:0403:6001:\n");
    FakeSurvey machine;
    machine.devices = {usbCable(7, "067b:2303", "A10KX5Q")};
    const shell::PortPlan plan = usbPlanFor(ini, machine);
    shell::PortProblem problem;
    PortOpener open = shell::makePortOpener(plan, problem);
    EXPECT_EQ(open(2).path, socketPath(7));
    // A malformed identity is refused as a relative path is: never opened.
    for (std::int32_t n : {4, 5}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(open(n).device, nullptr);
        EXPECT_TRUE(shell::lookUpPort(n, plan, machine.survey).refused);
    }
}

TEST(UsbIdentityPort, AutoTakesTheOneAdapterPresentAndListsTheOthersOtherwise) {
    FakeSurvey machine;
    shell::PortPlan plan;
    plan.devicePath = platform::kAutoPort;
    plan.survey = &machine.survey;
    shell::PortProblem problem;
    PortOpener open = shell::makePortOpener(plan, problem);
    platform::SerialPortInfo uart(socketPath(9));  // not on USB: never chosen

    machine.devices = {uart};
    PortTarget none = open(1);
    EXPECT_EQ(none.device, nullptr);
    EXPECT_EQ(none.why.error, platform::SerialError::NotFound);
    std::vector<std::string> lines = shell::explainOpenFailure(1, none.path, none.why, plan, machine.survey);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "COM 1 = auto");
    EXPECT_EQ(lines[2], "No USB-serial adapter is present: plug in the programming cable.");

    machine.devices = {uart, usbCable(3, "1a86:7523", "")};
    EXPECT_EQ(open(1).path, socketPath(3));

    machine.devices = {uart, usbCable(3, "1a86:7523", ""), usbCable(4, "0403:6001", "A1"), usbCable(5, "0403:6001", "B2")};
    PortTarget three = open(1);
    EXPECT_EQ(three.why.error, platform::SerialError::Ambiguous);
    lines = shell::explainOpenFailure(1, three.path, three.why, plan, machine.survey);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[2], "auto chooses only when one USB-serial adapter is present; none is guessed. Name one of them:");
    EXPECT_EQ(lines[3], "  " + socketPath(3) + ", FTDI FT232R USB UART, no serial number: --device usb:1a86:7523, or COM 3");
    EXPECT_EQ(lines[4], "  " + socketPath(4) + ", FTDI FT232R USB UART, serial A1: --device usb::A1, or COM 4");
    EXPECT_EQ(lines[5], "  " + socketPath(5) + ", FTDI FT232R USB UART, serial B2: --device usb::B2, or COM 5");
}

// The trace says which device each open's identity led to.
TEST(UsbIdentityPort, TheTraceNamesTheDeviceBeforeItsOpenLine) {
    const UsbSettings ini("[Ports]\nCOM3=usb::A1\n");
    const fs::path trace = fs::path(::testing::TempDir()) / "kt-usb-identity.trace";
    fs::remove(trace);
    FakeSurvey machine;
    machine.devices = {usbCable(2, "0403:6001", "A1")};
    shell::PortPlan plan = usbPlanFor(ini, machine);
    plan.traceFile = trace.string();
    shell::PortProblem problem;
    {
        PortOpener open = shell::makePortOpener(plan, problem);
        ASSERT_TRUE(open) << problem.why;
        open(3);
        machine.devices.clear();
        open(3);
    }
    std::stringstream text;
    {
        std::ifstream in(trace);
        text << in.rdbuf();
    }
    EXPECT_NE(text.str().find("NOTE COM3 = usb::A1 leads to " + socketPath(2) + "\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("NOTE COM3 = usb::A1: usb::A1: no USB device present has that identity\n"),
              std::string::npos)
        << text.str();
    fs::remove(trace);
}

// A failed open proposes the USB-serial adapter, and the machine's own
// serial port only when nothing else is there, said as such.
TEST(OpenFailureProposal, AUsbAdapterFirstAndABuiltInPortOnlyAsALastResort) {
    const std::string builtIn = platform::defaultPortPath(1) == "/dev/ttyUSB0" ? "/dev/ttyS0" : "\\\\.\\COM1";
    platform::SerialPortInfo uart(builtIn);
    uart.hardwareId = "ACPI\\PNP0501\\0";  // what Windows says of one; Linux knows it by its name
    FakeSurvey machine;
    shell::PortPlan plan;
    plan.survey = &machine.survey;
    const platform::SerialStatus gone{platform::SerialError::NotFound, 2, "open"};
    const auto proposal = [&] {
        const std::vector<std::string> lines = shell::explainOpenFailure(40, socketPath(40), gone, plan, machine.survey);
        std::string all;
        for (const std::string& l : lines) all += l + "\n";
        return all;
    };

    machine.devices = {uart, usbCable(3, "1a86:7523", "")};
    std::string text = proposal();
    EXPECT_NE(text.find("To make COM 40 lead to " + socketPath(3) + ", put this line"), std::string::npos) << text;
    EXPECT_NE(text.find("  COM40=usb:1a86:7523\nOr choose COM 3, which leads to it already.\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("machine itself"), std::string::npos) << text;

    machine.devices = {uart};
    text = proposal();
    EXPECT_NE(text.find("No USB-serial adapter is present; " + builtIn +
                        " is a serial port of this machine itself, seldom where a programming cable is plugged in.\n"
                        "To make COM 40 lead to " + builtIn),
              std::string::npos)
        << text;
}

}  // namespace
