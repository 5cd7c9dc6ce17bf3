// What a COM number leads to, in the words of the menu's tooltips and the
// dialog's device line, for every kind of mapping.
#include "shell/portAdvice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fakeSurvey.h"
#include "platform/serialPorts.h"

namespace {

namespace fs = std::filesystem;

struct Settings {
    fs::path file = fs::path(::testing::TempDir()) /
                    ("kt-advice-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".INI");
    explicit Settings(const std::string& text) { std::ofstream(file) << text; }
    ~Settings() { fs::remove(file); }
};

TEST(PortDeviceLine, SaysWhereEachNumberLeadsAndWhetherItIsThere) {
    // Paths in the system's own form, so the table holds on every system.
    const std::string com1 = platform::defaultPortPath(1), com4 = platform::defaultPortPath(4);
    const std::string mappedThere = platform::defaultPortPath(31), mappedGone = platform::defaultPortPath(32);
    const Settings ini("[Ports]\nCOM2=" + mappedThere + "\nCOM3=dev/ttyUSB0\nCOM5=" + mappedGone + "\nCOM9=sim\n");
    FakeSurvey machine;
    machine.devices = {{com1, {}}, {mappedThere, {}}, {platform::defaultPortPath(6), {"/dev/serial/by-id/usb-FTDI-A1"}}};
    // What the system says the sixth is: the menu and the dialog name it.
    machine.devices[2].manufacturer = "FTDI";
    machine.devices[2].product = "FT232R USB UART";
    const std::string com6 = platform::defaultPortPath(6);
    shell::PortPlan mapped;
    mapped.ports = readPortMap(ini.file.string());
    shell::PortPlan simulated = mapped;  // --simulate
    simulated.simulate = true;
    const shell::PortPlan none;          // no settings file
    const struct {
        std::int32_t port;
        shell::PortPlan mapping;
        std::string line;
        bool present;
    } cases[] = {
        {1, mapped, com1 + " (present)", true},
        {2, mapped, mappedThere + " ([Ports], present)", true},
        {3, mapped, "dev/ttyUSB0 ([Ports], refused)", false},  // not an absolute path
        {4, mapped, com4 + " (not present)", false},
        {5, mapped, mappedGone + " ([Ports], not present)", false},
        {9, mapped, "sim, the simulated radio", true},
        {0, mapped, "No such COM port (1 - 256)", false},
        {257, mapped, "No such COM port (1 - 256)", false},
        {4, simulated, "sim, the simulated radio", true},
        {1, none, com1 + " (present)", true},
        {6, mapped, com6 + " (present: FTDI FT232R USB UART)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        const shell::PortDevice d = shell::lookUpPort(c.port, c.mapping, machine.survey);
        EXPECT_EQ(shell::portDeviceLine(d), c.line);
        EXPECT_EQ(d.present, c.present);
    }
}

TEST(OpenFailureParagraph, NamesTheDevicesPresentAndTheLineThatLeadsToTheFirst) {
    const Settings ini("[Ports]\nCOM3=/dev/ttyUSB7\n");
    FakeSurvey machine;
    machine.devices = {{"/dev/ttyUSB2", {"/dev/serial/by-id/usb-FTDI-port0", "/dev/serial/by-id/usb-FTDI-port0-alt"}},
                       {"/dev/ttyS0", {}}};
    const platform::SerialStatus gone{platform::SerialError::NotFound, 2, "open /dev/ttyUSB0: No such file or directory"};
    const std::string s = ini.file.string();
    shell::PortPlan plan;
    plan.ports = readPortMap(s);
    // /dev/ttyUSB2 is COM 3 by default, but [Ports] sends COM 3 elsewhere:
    // no number leads there yet, so only the [Ports] line is offered.
    EXPECT_EQ(shell::explainOpenFailure(1, "/dev/ttyUSB0", gone, plan, machine.survey),
              (std::vector<std::string>{
                  "COM 1 = /dev/ttyUSB0 (the default; [Ports] in " + s + " can map it elsewhere)",
                  "Reason: no such device (open /dev/ttyUSB0: No such file or directory).",
                  "Nothing is at that path: check that the programming cable is plugged in, or make COM 1 lead to "
                  "one of the devices below.",
                  "Serial devices present:",
                  "  /dev/ttyUSB2 (/dev/serial/by-id/usb-FTDI-port0, /dev/serial/by-id/usb-FTDI-port0-alt)",
                  "  /dev/ttyS0",
                  "To make COM 1 lead to /dev/ttyUSB2, put this line in section [Ports] of " + s + ":",
                  "  COM1=/dev/serial/by-id/usb-FTDI-port0",
              }));
    // Nothing present, and every number leading to one device (--device):
    // no [Ports] line would change anything.
    machine.devices.clear();
    plan.devicePath = "/dev/ttyUSB9";
    EXPECT_EQ(shell::explainOpenFailure(1, "/dev/ttyUSB9", gone, plan, machine.survey),
              (std::vector<std::string>{
                  "COM 1 = /dev/ttyUSB9",
                  "Reason: no such device (open /dev/ttyUSB0: No such file or directory).",
                  "Nothing is at that path: check that the programming cable is plugged in.",
                  "No serial devices are present.",
              }));
}

// The devices present are named as the system names them, so the user can
// tell the programming cable from a modem.
TEST(OpenFailureParagraph, NamesTheProductOfEachDevicePresent) {
    FakeSurvey machine;
    machine.devices = {{"/dev/ttyACM0", {"/dev/serial/by-id/usb-Modem-if00"}}, {"/dev/ttyUSB1", {}}};
    machine.devices[0].manufacturer = "Sierra Wireless";
    machine.devices[0].product = "EM7455";
    machine.devices[1].manufacturer = "FTDI";
    machine.devices[1].product = "FTDI FT232R USB UART";  // the maker once, not twice
    const platform::SerialStatus gone{platform::SerialError::NotFound, 2, "open /dev/ttyUSB0: No such file or directory"};
    shell::PortPlan plan;
    const std::vector<std::string> lines = shell::explainOpenFailure(1, "/dev/ttyUSB0", gone, plan, machine.survey);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[3], "Serial devices present:");
    EXPECT_EQ(lines[4], "  /dev/ttyACM0, Sierra Wireless EM7455 (/dev/serial/by-id/usb-Modem-if00)");
    EXPECT_EQ(lines[5], "  /dev/ttyUSB1, FTDI FT232R USB UART");
}

// The one-line summary of a refused open gives the paragraph's remedy, not
// always "join dialout": a session that has the group, or a device no group
// may open, is told so in both.
TEST(OpenFailureSummary, GivesTheSameRemedyAsTheParagraph) {
    struct Case {
        const char* what;
        platform::DeviceAccess access;
        const char* remedy;  // in both
        std::vector<const char*> inNeither;
    };
    const Case cases[] = {
        {"group unknown", {}, "sudo usermod -aG dialout $USER", {"adduser"}},
        {"not in the group", {true, "uucp", false, false, true}, "sudo usermod -aG uucp $USER", {"adduser"}},
        {"joined, not yet in this session", {true, "dialout", false, true, true}, "log out and in again",
         {"usermod", "adduser"}},
        {"in the group already", {true, "dialout", true, true, true}, "keeps this user out",
         {"usermod", "adduser", "log out"}},
        {"no group may open it", {true, "root", false, false, false}, "does not help", {"usermod -aG", "adduser"}},
    };
    const platform::SerialStatus refused{platform::SerialError::PermissionDenied, 13, "open /dev/ttyUSB0: Permission denied"};
    for (const Case& c : cases) {
        FakeSurvey machine;
        machine.devices = {{"/dev/ttyUSB0", {}}};
        machine.access = c.access;
        std::string paragraph;
        for (const std::string& line : shell::explainOpenFailure(1, "/dev/ttyUSB0", refused, {}, machine.survey))
            paragraph += line + "\n";
        const std::string summary = shell::openFailureSummary(1, "/dev/ttyUSB0", refused, {}, machine.survey);
        EXPECT_EQ(summary.rfind("permission denied; ", 0), 0u) << c.what << ": " << summary;
        EXPECT_NE(paragraph.find(c.remedy), std::string::npos) << c.what << ": " << paragraph;
        EXPECT_NE(summary.find(c.remedy), std::string::npos) << c.what << ": " << summary;
        for (const char* absent : c.inNeither) {
            EXPECT_EQ(paragraph.find(absent), std::string::npos) << c.what << ": " << paragraph;
            EXPECT_EQ(summary.find(absent), std::string::npos) << c.what << ": " << summary;
        }
    }
}

// The one-line summary of a busy port names ModemManager only where the
// survey saw it running or holding the port; on Windows it never does.
TEST(PortAdvice, ABusyPortsSummaryNamesModemManagerOnlyWhereItRuns) {
    const platform::SerialStatus busy{platform::SerialError::Busy, 16, "open /dev/ttyUSB0: Device or resource busy"};
    const struct {
        const char* what;
        std::vector<platform::PortHolder> holders;
        std::vector<std::string> unseen;
        bool named;
        const char* begins;
    } cases[] = {
        {"nobody seen", {}, {}, false, "busy; another program holds the port: close terminal programs"},
        {"another program holds it", {{4242, "minicom"}}, {}, false,
         "busy; held by minicom (process 4242): close it, or end it, and try again"},
        {"ModemManager holds it", {{812, "ModemManager"}}, {}, true,
         "busy; another program holds the port: close terminal programs"},
        {"ModemManager runs", {}, {"ModemManager", "systemd"}, true,
         "busy; another program holds the port: close terminal programs"},
    };
    for (const auto& c : cases) {
        FakeSurvey machine;
        machine.devices = {{"/dev/ttyUSB0", {}}};
        machine.scan.holders = c.holders;
        machine.scan.unseen = c.unseen;
        const std::string summary = shell::openFailureSummary(1, "/dev/ttyUSB0", busy, {}, machine.survey);
        EXPECT_EQ(summary.rfind(c.begins, 0), 0u) << c.what << ": " << summary;
        EXPECT_EQ(summary.find("ModemManager") != std::string::npos, c.named) << c.what << ": " << summary;
    }
}

}  // namespace
