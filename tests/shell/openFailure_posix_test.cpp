// A failed open explained in the log: the writer over the termios device,
// whose system-call table refuses the open the way the kernel would. The framed error above the paragraph must stay exactly
// as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>

#include "fakeSurvey.h"
#include "link/portOpener.h"
#include "platform/messageBox.h"
#include "platform/posix/posixIo.h"
#include "platform/tick.h"
#include "platform/timer.h"
#include "seq/engine.h"
#include "shell/statusDisplay.h"
#include "shell/textLog.h"
#include "shell/writer.h"
#include "text/textStore.h"
#include "text/ovlLines.h"

namespace {

namespace fs = std::filesystem;

const std::string kStars = "***********************";
// Compared byte for byte, including the blank after Error and the CR LF line ends. The last line
// has no line end of its own; the expected text adds it.
const std::string kComOpenError =
    "Error \r\nCannot open COM port.\r\n\r\nCheck the following:\r\n\r\n- The COM port settings.";

// One row is a whole scenario: the mapping in the file, the error open() gives, the state of the
// machine and the paragraph that must come out of them.
struct Case {
    const char* what;
    std::int32_t port;
    std::string ports;  // the [Ports] section's lines
    int openErrno;      // what open() fails with; 0: never called
    // Fills in the fake machine. It runs after the rig is built but before the start, which is
    // early enough because the survey's functions look at the fields when they are called.
    std::function<void(FakeSurvey&)> machine;
    // A function and not a plain list, because the lines quote the path of the settings file,
    // which is known only at run time.
    std::function<std::vector<std::string>(const std::string& ini)> paragraph;
};

// The writer as a front end wires it, over the termios device.
struct Rig {
    platform::ManualClock clock{5000};
    platform::ScopedClock scoped{clock};
    platform::RunLoop loop;
    text::TextStore text;
    TextLog log;
    FakeSurvey machine;
    std::unique_ptr<shell::Writer> writer;
    platform::Timer tick{&loop};
    std::vector<std::string> opened;              // paths open() was asked for
    std::vector<std::vector<std::string>> notes;  // what the writer handed on
    int errors = 0;
    // The log as it stood when the error was reported, so that text added afterwards cannot blur
    // the comparison.
    std::string logAtError;

    Rig(const Case& c, const std::string& ini) {
        platform::installMessageBoxHandler([](const platform::MessageBoxRequest&) {});
        platform::posix::PosixIo io = platform::posix::realPosixIo();
        io.open = [this, e = c.openErrno](const char* path, int) {
            opened.push_back(path);
            errno = e;
            return -1;
        };
        text.attach(OvlLines, OvlLineCount);
        shell::Writer::Setup setup;
        setup.ports =
            mappedPortOpener(readPortMap(ini), [io](const std::string&) { return platform::posix::makePosixSerialDevice(io); });
        setup.portNumber = [p = c.port] { return p; };
        setup.timerHost = &loop;
        setup.portPlan.ports = readPortMap(ini);
        setup.portSurvey = &machine.survey;
        shell::Writer::Events ev;
        ev.onError = [this](const shell::ErrorReport& e) {
            ++errors;
            if (!e.explanation.empty()) notes.push_back(e.explanation);
        };
        writer = std::make_unique<shell::Writer>(text, log, std::move(setup), std::move(ev));
        tick.setOnTimer([this] { writer->tick(); });
        tick.set(true, 1);
    }
    ~Rig() { platform::installMessageBoxHandler({}); }
};

// Ends each line with CR LF, the last one included, which is how the paragraph stands in the log.
std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\r\n";
    return s;
}

// Stable names given to fake devices. Where a device has one, the suggested [Ports] line uses it
// in place of the /dev/tty path, as the first row below shows.
const std::string kByIdFtdi = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KX5Q-if00-port0";
const std::string kByIdAcm = "/dev/serial/by-id/usb-Prolific_USB-Serial_Controller-if00";

TEST(OpenFailureInTheLog, EachCauseGetsItsParagraphBelowTheUnchangedFrame) {
    const Case cases[] = {
        {"no such device: a CDC-ACM cable where COM 1 expects a USB-serial adapter", 1, "", ENOENT,
         [](FakeSurvey& m) { m.devices = {{"/dev/ttyACM0", {kByIdAcm}}}; },
         [](const std::string& ini) {
             return std::vector<std::string>{
                 "COM 1 = /dev/ttyUSB0 (the default; [Ports] in " + ini + " can map it elsewhere)",
                 "Reason: no such device (open /dev/ttyUSB0: No such file or directory).",
                 "Nothing is at that path: check that the programming cable is plugged in, or make COM 1 lead to "
                 "one of the devices below.",
                 "Serial devices present:",
                 "  /dev/ttyACM0 (" + kByIdAcm + ")",
                 "To make COM 1 lead to /dev/ttyACM0, put this line in section [Ports] of " + ini + ":",
                 "  COM1=" + kByIdAcm,
             };
         }},
        {"permission denied: not in the device's group", 1, "", EACCES,
         [](FakeSurvey& m) {
             m.devices = {{"/dev/ttyUSB0", {kByIdFtdi}}};
             m.access = {true, "dialout", false, false};
         },
         [](const std::string& ini) {
             return std::vector<std::string>{
                 "COM 1 = /dev/ttyUSB0 (the default; [Ports] in " + ini + " can map it elsewhere)",
                 "Reason: permission denied (open /dev/ttyUSB0: Permission denied).",
                 "Only members of the group dialout may open /dev/ttyUSB0: join it (sudo usermod -aG dialout $USER), "
                 "then log out and in again.",
                 "Serial devices present:",
                 "  /dev/ttyUSB0 (" + kByIdFtdi + ")",
             };
         }},
        {"permission denied: joined, but this session began before", 1, "", EACCES,
         [](FakeSurvey& m) {
             m.devices = {{"/dev/ttyUSB0", {}}};
             m.access = {true, "dialout", false, true};
         },
         [](const std::string& ini) {
             return std::vector<std::string>{
                 "COM 1 = /dev/ttyUSB0 (the default; [Ports] in " + ini + " can map it elsewhere)",
                 "Reason: permission denied (open /dev/ttyUSB0: Permission denied).",
                 "Your user is in the group dialout, but this session began before it joined: log out and in "
                 "again (id shows dialout once it has taken effect).",
                 "Serial devices present:",
                 "  /dev/ttyUSB0",
             };
         }},
        {"permission denied: the device's mode gives its group no access, so no group helps", 1, "", EACCES,
         [](FakeSurvey& m) {
             m.devices = {{"/dev/ttyUSB0", {}}};
             m.access = {true, "root", false, false, false};
         },
         [](const std::string& ini) {
             return std::vector<std::string>{
                 "COM 1 = /dev/ttyUSB0 (the default; [Ports] in " + ini + " can map it elsewhere)",
                 "Reason: permission denied (open /dev/ttyUSB0: Permission denied).",
                 "Only the owner of /dev/ttyUSB0 may open it: its mode gives its group (root) no access, so joining "
                 "a group does not help (ls -l /dev/ttyUSB0 shows the mode).",
                 "Serial devices present:",
                 "  /dev/ttyUSB0",
             };
         }},
        {"busy: a terminal program of this user holds it", 2, "COM2=" + kByIdFtdi + "\n", EBUSY,
         [](FakeSurvey& m) {
             m.devices = {{"/dev/ttyUSB0", {kByIdFtdi}}};
             m.scan.holders = {{4242, "minicom"}};
         },
         [](const std::string& ini) {
             return std::vector<std::string>{
                 "COM 2 = " + kByIdFtdi + " (from [Ports] in " + ini + ")",
                 "Reason: busy (open " + kByIdFtdi + ": Device or resource busy).",
                 kByIdFtdi + " is held by minicom (process 4242).",
                 "Close that program, or end it, and try again.",
                 "Serial devices present:",
                 "  /dev/ttyUSB0 (" + kByIdFtdi + ")",
             };
         }},
        {"busy: nobody visible, ModemManager running", 1, "", EBUSY,
         [](FakeSurvey& m) {
             m.devices = {{"/dev/ttyUSB0", {}}};
             m.scan.unseen = {"ModemManager", "systemd"};
         },
         [](const std::string& ini) {
             return std::vector<std::string>{
                 "COM 1 = /dev/ttyUSB0 (the default; [Ports] in " + ini + " can map it elsewhere)",
                 "Reason: busy (open /dev/ttyUSB0: Device or resource busy).",
                 "Another program holds /dev/ttyUSB0, perhaps ModemManager, which is running.",
                 "ModemManager probes every newly plugged serial adapter for a few seconds: wait a moment and try "
                 "again, or tell it to leave the programming cable alone (serial-ports.md, ModemManager).",
                 "Serial devices present:",
                 "  /dev/ttyUSB0",
             };
         }},
        {"busy: the second of two cables; no line sends COM 2 to the other cable", 2, "", EBUSY,
         [](FakeSurvey& m) {
             m.devices = {{"/dev/ttyUSB0", {}}, {"/dev/ttyUSB1", {}}};
             m.scan.holders = {{4242, "minicom"}};
         },
         [](const std::string& ini) {
             return std::vector<std::string>{
                 "COM 2 = /dev/ttyUSB1 (the default; [Ports] in " + ini + " can map it elsewhere)",
                 "Reason: busy (open /dev/ttyUSB1: Device or resource busy).",
                 "/dev/ttyUSB1 is held by minicom (process 4242).",
                 "Close that program, or end it, and try again.",
                 "Serial devices present:",
                 "  /dev/ttyUSB0",
                 "  /dev/ttyUSB1",
             };
         }},
        {"a [Ports] value that points at nothing", 2, "COM2=/dev/serial/by-id/usb-FTDI-unplugged\n", ENOENT,
         [](FakeSurvey& m) { m.devices = {{"/dev/ttyUSB0", {}}}; },
         [](const std::string& ini) {
             return std::vector<std::string>{
                 "COM 2 = /dev/serial/by-id/usb-FTDI-unplugged (from [Ports] in " + ini + ")",
                 "Reason: no such device (open /dev/serial/by-id/usb-FTDI-unplugged: No such file or directory).",
                 "Nothing is at that path: plug in the cable it names, or correct the line COM2= in [Ports] of " +
                     ini + ".",
                 "Serial devices present:",
                 "  /dev/ttyUSB0",
                 "To make COM 2 lead to /dev/ttyUSB0, put this line in section [Ports] of " + ini + ":",
                 "  COM2=/dev/ttyUSB0",
                 "Or choose COM 1, which leads to it already.",
             };
         }},
        {"a [Ports] value that is no absolute path: nothing is opened", 3, "COM3=dev/ttyUSB0\n", 0,
         [](FakeSurvey&) {},
         [](const std::string& ini) {
             return std::vector<std::string>{
                 "COM 3 = dev/ttyUSB0 (from [Ports] in " + ini + ")",
                 "Reason: no such device (COM3 leads to no device (dev/ttyUSB0)).",
                 "A [Ports] value must be an absolute path (/dev/serial/by-id/...), a USB identity (usb:VVVV:PPPP, "
                 "usb:VVVV:PPPP:SERIAL, usb::SERIAL) or sim: correct the line COM3= in " + ini + ".",
                 "No serial devices are present.",
             };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path ini = fs::path(::testing::TempDir()) / "kt-open-failure.INI";
        std::ofstream(ini) << "[Global]\nComPort=1\n[Ports]\n" << c.ports;
        Rig rig(c, ini.string());
        c.machine(rig.machine);
        ASSERT_TRUE(rig.loop.runUntil([&] { return rig.writer->lastState() == 7; }, 10000));
        const std::string before = rig.log.text();
        rig.writer->startClicked();
        ASSERT_TRUE(rig.loop.runUntil([&] { return rig.errors > 0; }, 10000));
        rig.logAtError = rig.log.text();  // the error's tick has framed it

        const std::vector<std::string> expected = c.paragraph(ini.string());
        // The frame exactly as without the paragraph, then the paragraph and
        // an empty line.
        EXPECT_EQ(rig.logAtError, before + "COM Open.....\r\n" + "\r\n" + kStars + "\r\n" + kComOpenError + "\r\n" +
                                      kStars + "\r\n\r\n" + joined(expected) + "\r\n");
        ASSERT_EQ(rig.notes.size(), 1u);
        EXPECT_EQ(rig.notes[0], expected);
        EXPECT_EQ(rig.opened.size(), c.openErrno ? 1u : 0u);
        ASSERT_TRUE(rig.loop.runUntil([&] { return rig.writer->state() == seq::State::Ready && rig.writer->lastState() == 7; }, 10000));
        EXPECT_EQ(rig.log.text().substr(0, rig.logAtError.size()), rig.logAtError);
        fs::remove(ini);
    }
}

}  // namespace
