#include "link/portOpener.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fakeDevice.h"
#include "platform/serialPorts.h"

namespace {

namespace fs = std::filesystem;

// A scratch directory, removed with everything in it.
struct Scratch {
    fs::path dir;
    Scratch() {
        std::string templ = ::testing::TempDir() + "kt-link-XXXXXX";
        // mkdtemp overwrites the X's in place, so it needs the string's own writable buffer.
        dir = ::mkdtemp(templ.data());
    }
    ~Scratch() { fs::remove_all(dir); }
    std::string file(const std::string& rel, const std::string& text = "") const {
        const fs::path p = dir / rel;
        fs::create_directories(p.parent_path());
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the caller gets the path.
        std::ofstream(p) << text;
        return p.string();
    }
    // The target is stored as plain text, and a relative one is resolved from the link's own
    // folder: "../../ttyUSB0" in dev/serial/by-id leads to dev/ttyUSB0.
    void link(const std::string& rel, const std::string& target) const {
        const fs::path p = dir / rel;
        fs::create_directories(p.parent_path());
        fs::create_symlink(target, p);
    }
    void mkdir(const std::string& rel) const { fs::create_directories(dir / rel); }
};

TEST(PortPath, PortsEntriesWinAndOnlySafeOnesAreTaken) {
    Scratch s;
    const std::string ini = s.file("writer.ini",
                                   "[Global]\nComPort=3\n"
                                   "[Ports]\n"
                                   "COM1=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KX5Q-if00-port0\n"
                                   "COM3=sim\n"
                                   "COM4=dev/ttyUSB0\n"
                                   "COM5=\n"
                                   "COM6=./ttyUSB0\n"
                                   "COM7=~/ttyUSB0\n"
                                   "COM12=/dev/ttyACM0\n"
                                   "com13 = \"/dev/ttyS0\"\n"
                                   "COM1=/dev/later-entries-lose\n"
                                   "[Other]\nCOM14=/dev/not-a-port-entry\n"
                                   "[ports]\nCOM15=/dev/ttyS1\n");
    // Without a usable entry, number N falls back to /dev/ttyUSB(N-1), so 256 gives ttyUSB255.
    // Numbers outside 1 to 256 give an empty path, and so does a refused entry, which doesn't fall
    // back to the default.
    const struct {
        std::int32_t port;
        const char* path;
    } cases[] = {
        {1, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KX5Q-if00-port0"},
        {2, "/dev/ttyUSB1"},  // no entry: the N-th adapter
        {3, "sim"},
        {4, ""},  // relative: refused
        {5, "/dev/ttyUSB4"},  // empty entry counts as none
        {6, ""},
        {7, ""},
        {12, "/dev/ttyACM0"},
        {13, "/dev/ttyS0"},    // keys in any case, values in quotes
        {14, "/dev/ttyUSB13"}, // another section's entry
        {15, "/dev/ttyS1"},    // the section again, in any case
        {256, "/dev/ttyUSB255"},
        {0, ""},
        {257, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(portPath(c.port, readPortMap(ini)), c.path) << "COM" << c.port;

    EXPECT_EQ(portPath(1, PortMap{}), "/dev/ttyUSB0");
    // A file that can't be found acts like an empty map.
    EXPECT_EQ(portPath(1, readPortMap(s.dir.string() + "/missing.ini")), "/dev/ttyUSB0");
}

TEST(MappedPortOpener, TheMakerDecidesAndARefusedEntryMakesNoDevice) {
    Scratch s;
    const std::string ini = s.file("w.ini", "[Ports]\nCOM2=sim\nCOM3=relative/tty\n");
    FakePort simPort;
    std::vector<std::string> asked;
    // The lambda holds references to asked and simPort, so both must outlive the opener. The
    // recorded paths show which ports reached the maker.
    PortOpener opener = mappedPortOpener(readPortMap(ini), [&](const std::string& path) -> std::unique_ptr<platform::SerialDevice> {
        asked.push_back(path);
        if (path == "sim") return std::make_unique<FakeDevice>(simPort);
        return nullptr;
    });
    PortTarget sim = opener(2);
    EXPECT_EQ(sim.path, "sim");
    EXPECT_NE(sim.device, nullptr);
    // An unmapped port still reaches the maker, with its default path. The maker's null comes back
    // as a null device, with the path kept beside it.
    PortTarget plain = opener(1);
    EXPECT_EQ(plain.path, "/dev/ttyUSB0");
    EXPECT_EQ(plain.device, nullptr);
    PortTarget refused = opener(3);
    EXPECT_EQ(refused.path, "relative/tty");  // kept for the message
    EXPECT_EQ(refused.device, nullptr);
    EXPECT_EQ(asked, (std::vector<std::string>{"sim", "/dev/ttyUSB0"}));  // never asked for the refused one

    // Without a maker: the system device, and nothing for "sim".
    PortOpener system = mappedPortOpener(readPortMap(ini));
    // Only the device object is created here. Nothing is opened, so the node needn't exist.
    EXPECT_NE(system(1).device, nullptr);
    EXPECT_EQ(system(2).device, nullptr);
}

TEST(SerialPortListing, FindsPresentDevicesWithTheirByIdNames) {
    Scratch s;
    // ttyS and ttyUSBx lack a number, and tty0 and null belong to no serial family, so these four
    // must be passed over.
    for (const char* n : {"ttyUSB0", "ttyUSB1", "ttyUSB10", "ttyACM0", "ttyS0", "ttyS1", "ttyS", "ttyUSBx", "tty0", "null"})
        s.file(std::string("dev/") + n);
    s.mkdir("dev/serial/by-id");
    s.link("dev/serial/by-id/usb-FTDI_A10-if00-port0", "../../ttyUSB0");
    s.link("dev/serial/by-id/usb-Prolific_B20-if00-port0", "../../ttyUSB10");
    s.link("dev/serial/by-id/usb-Other-if00", "../../ttyUSB10");
    // tty0 gets a device folder too, which shows that having one isn't enough when the name
    // doesn't fit.
    for (const char* n : {"ttyUSB0", "ttyUSB10", "ttyACM0", "ttyS0", "ttyS1", "tty0"})
        s.mkdir(std::string("sys/class/tty/") + n + "/device");
    s.file("sys/class/tty/ttyS0/type", "4\n");  // a 16550A
    s.file("sys/class/tty/ttyS1/type", "0\n");  // no UART behind it
    // ttyUSB1 has a node but no sysfs device: left over, not present.

    const std::vector<platform::SerialPortInfo> found = platform::listSerialPortsUnder(s.dir.string());
    // Paths are reported as /dev/..., without the scratch root. USB adapters come first, then
    // ttyACM, then ttyS.
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].path, "/dev/ttyUSB0");
    EXPECT_EQ(found[0].byIdNames, std::vector<std::string>{"/dev/serial/by-id/usb-FTDI_A10-if00-port0"});
    EXPECT_EQ(found[1].path, "/dev/ttyUSB10");
    // Both links to the same node are reported, sorted by name and not in the order they were
    // created.
    EXPECT_EQ(found[1].byIdNames, (std::vector<std::string>{"/dev/serial/by-id/usb-Other-if00",
                                                             "/dev/serial/by-id/usb-Prolific_B20-if00-port0"}));
    EXPECT_EQ(found[2].path, "/dev/ttyACM0");
    EXPECT_TRUE(found[2].byIdNames.empty());
    EXPECT_EQ(found[3].path, "/dev/ttyS0");
}

// Every family of serial device a programming cable or a board brings, and
// what sysfs says of each: the driver of the tty's device, and the USB
// device above it.
TEST(SerialPortListing, KnowsEveryFamilyAndWhatSysfsSaysOfIt) {
    Scratch s;
    for (const char* n : {"ttyUSB0", "ttyACM1", "ttyCH343USB0", "ttyXRUSB2", "ttyS0", "ttyAMA0", "rfcomm0", "ttyXRUSB",
                          "rfcommX"})
        s.file(std::string("dev/") + n);
    // A USB device with its interface; the ttyUSB lies below the interface,
    // a ttyACM's device is the interface itself.
    const std::string usb = "sys/devices/pci0000:00/usb1/1-2";
    s.file(usb + "/idVendor", "0403\n");
    s.file(usb + "/idProduct", "6001\n");
    s.file(usb + "/manufacturer", "FTDI\n");
    s.file(usb + "/product", "FT232R USB UART\n");
    s.file(usb + "/serial", "A50285BI\n");
    s.mkdir(usb + "/1-2:1.0/ttyUSB0");
    s.mkdir("sys/bus/usb-serial/drivers/ftdi_sio");
    // The driver's name is the last part of this link's target. The target is absolute and
    // includes the scratch folder, so that it resolves inside the imitation tree.
    s.link(usb + "/1-2:1.0/ttyUSB0/driver", (s.dir / "sys/bus/usb-serial/drivers/ftdi_sio").string());
    // From this folder the USB ids lie two levels up, past the interface 1-2:1.0. For ttyACM1
    // below they lie only one level up, so the lookup has to climb and can't assume a fixed depth.
    s.link("sys/class/tty/ttyUSB0/device", (s.dir / usb / "1-2:1.0/ttyUSB0").string());
    const std::string acm = "sys/devices/pci0000:00/usb1/1-3";
    s.file(acm + "/idVendor", "1a86\n");
    s.file(acm + "/idProduct", "55d4\n");
    // Manufacturer and serial files are left out here, and the missing serial must read as an
    // empty string.
    s.file(acm + "/product", "USB Single Serial\n");
    s.mkdir(acm + "/1-3:1.0");
    s.mkdir("sys/bus/usb/drivers/cdc_acm");
    s.link(acm + "/1-3:1.0/driver", (s.dir / "sys/bus/usb/drivers/cdc_acm").string());
    s.link("sys/class/tty/ttyACM1/device", (s.dir / acm / "1-3:1.0").string());
    // Plain folders with no USB device above them, so their usbId stays empty.
    for (const char* n : {"ttyCH343USB0", "ttyXRUSB2", "ttyS0", "ttyAMA0"})
        s.mkdir(std::string("sys/class/tty/") + n + "/device");
    s.file("sys/class/tty/ttyS0/type", "4\n");
    // Listed all the same, whereas a ttyUSB node without a device entry counts as left over.
    s.mkdir("sys/class/tty/rfcomm0");  // virtual: no device behind it

    const std::vector<platform::SerialPortInfo> found = platform::listSerialPortsUnder(s.dir.string());
    std::vector<std::string> paths;
    for (const auto& f : found) paths.push_back(f.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyACM1", "/dev/ttyCH343USB0", "/dev/ttyXRUSB2",
                                               "/dev/ttyS0", "/dev/ttyAMA0", "/dev/rfcomm0"}));
    ASSERT_EQ(found.size(), 7u);
    EXPECT_EQ(found[0].usbId, "0403:6001");
    EXPECT_EQ(found[0].manufacturer, "FTDI");
    EXPECT_EQ(found[0].product, "FT232R USB UART");
    EXPECT_EQ(found[0].serial, "A50285BI");
    EXPECT_EQ(found[0].driver, "ftdi_sio");
    EXPECT_EQ(platform::productName(found[0]), "FTDI FT232R USB UART");
    EXPECT_EQ(found[1].usbId, "1a86:55d4");
    EXPECT_EQ(found[1].product, "USB Single Serial");
    EXPECT_EQ(found[1].serial, "");
    EXPECT_EQ(found[1].driver, "cdc_acm");
    for (std::size_t i = 2; i < found.size(); ++i) EXPECT_EQ(found[i].usbId, "") << found[i].path;
}

TEST(PortListing, SaysWhichComNumbersReachEachDevice) {
    Scratch s;
    const std::string node = s.file("dev/ttyUSB7");
    // COM3 names this link while the list of present devices names the node, so the two match only
    // once the link is resolved.
    s.link("by-id/usb-FTDI_A10", node);
    const std::string ini = s.file("w.ini", "[Ports]\n"
                                            "COM3=" + (s.dir / "by-id/usb-FTDI_A10").string() + "\n"
                                            "COM9=sim\n"
                                            "COM10=/dev/serial/by-id/unplugged\n"
                                            "COM11=/dev/serial/by-id/unplugged\n"
                                            "COM12=relative\n");
    const std::vector<platform::SerialPortInfo> present = {
        {node, {}},                 // reached through a link only
        {"/dev/ttyUSB1", {}},       // COM2 by default
        {"/dev/ttyUSB30", {}},      // COM31 by default
    };
    const std::vector<PortListing> l = numberPorts(present, readPortMap(ini));
    // Three present devices, then one row for each distinct mapped path that isn't present: sim,
    // and the unplugged path shared by COM10 and COM11. The refused relative entry of COM12 adds
    // no row.
    ASSERT_EQ(l.size(), 5u);
    // Only 3, and no default number 8, because the node's full path lies in the scratch folder and
    // isn't /dev/ttyUSB7.
    EXPECT_EQ(l[0].portNumbers, std::vector<std::int32_t>{3});
    EXPECT_EQ(l[1].portNumbers, std::vector<std::int32_t>{2});
    EXPECT_EQ(l[2].portNumbers, std::vector<std::int32_t>{31});
    EXPECT_TRUE(l[0].present && l[1].present && l[2].present);
    EXPECT_EQ(l[3].device.path, "sim");
    EXPECT_EQ(l[3].portNumbers, std::vector<std::int32_t>{9});
    EXPECT_FALSE(l[3].present);
    EXPECT_EQ(l[4].device.path, "/dev/serial/by-id/unplugged");
    EXPECT_EQ(l[4].portNumbers, (std::vector<std::int32_t>{10, 11}));
    EXPECT_FALSE(l[4].present);
}

}  // namespace

namespace {

// A clone that says only "USB Serial" gets the names of the system's
// hardware database; an adapter that names itself keeps its own, and the
// database is read from its files as udev keeps them, the first directory's
// file of a name shadowing a later one's.
TEST(SerialPortListing, AClonesNameComesFromTheHardwareDatabase) {
    Scratch s;
    const auto usbDevice = [&](const std::string& port, const std::string& dir, const char* vendor, const char* product,
                               const char* name) {
        s.file("dev/" + port);
        s.file(dir + "/idVendor", std::string(vendor) + "\n");
        s.file(dir + "/idProduct", std::string(product) + "\n");
        if (name) s.file(dir + "/product", std::string(name) + "\n");
        s.mkdir(dir + "/1.0/" + port);
        s.link("sys/class/tty/" + port + "/device", (s.dir / dir / "1.0" / port).string());
    };
    usbDevice("ttyUSB0", "sys/devices/usb1/1-1", "1a86", "7523", "USB Serial");
    usbDevice("ttyUSB1", "sys/devices/usb1/1-2", "067b", "2303", nullptr);      // no string at all
    usbDevice("ttyUSB2", "sys/devices/usb1/1-3", "0403", "6001", "FT232R USB UART");
    usbDevice("ttyUSB3", "sys/devices/usb1/1-4", "10c4", "ea60", "USB2.0-Serial");  // the database has no model
    s.file("usr/lib/udev/hwdb.d/20-usb-vendor-model.hwdb",
           "# comment\n"
           "usb:v0403*\n ID_VENDOR_FROM_DATABASE=Future Technology Devices International, Ltd\n\n"
           "usb:v0403p6001*\n ID_MODEL_FROM_DATABASE=FT232 Serial (UART) IC\n\n"
           "usb:v067B*\n ID_VENDOR_FROM_DATABASE=Prolific Technology, Inc.\n\n"
           "usb:v067Bp2303*\n ID_MODEL_FROM_DATABASE=PL2303 Serial Port / Mobile Action MA-8910P\n\n"
           "usb:v10C4*\n ID_VENDOR_FROM_DATABASE=Silicon Labs\n");
    s.file("lib/udev/hwdb.d/20-usb-vendor-model.hwdb",  // an older copy, shadowed by the file above
           "usb:v067Bp2303*\n ID_MODEL_FROM_DATABASE=old model, shadowed\n");
    s.file("etc/udev/hwdb.d/60-local.hwdb",
           "usb:v1A86*\n ID_VENDOR_FROM_DATABASE=QinHeng Electronics\n\n"
           "usb:v1A86p7523*\r\n ID_MODEL_FROM_DATABASE=CH340 serial converter\r\n");
    s.file("usr/lib/udev/hwdb.d/70-other.hwdb", "usb:v1A86p7523d0264*\n usb:v1A86p7523\n ID_OTHER=1\n");

    const std::vector<platform::SerialPortInfo> found = platform::listSerialPortsUnder(s.dir.string());
    ASSERT_EQ(found.size(), 4u);
    const char* names[] = {"QinHeng Electronics CH340 serial converter",
                           "Prolific Technology, Inc. PL2303 Serial Port / Mobile Action MA-8910P", "FT232R USB UART",
                           "USB2.0-Serial"};
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(found[i].path);
        EXPECT_EQ(platform::productName(found[i]), names[i]);
    }
    EXPECT_EQ(found[0].product, "USB Serial");  // the device's own words stay as they are
    EXPECT_EQ(found[2].modelFromDatabase, "");   // not looked up
}

}  // namespace

namespace {

// An identity found through sysfs as the system's listing reads it: the
// cable's serial number stays with it when the kernel gives it another name.
TEST(UsbIdentityThroughSysfs, FollowsTheCableToItsNewName) {
    Scratch s;
    const std::string usb = "sys/devices/usb1/1-4";
    s.file(usb + "/idVendor", "0403\n");
    s.file(usb + "/idProduct", "6001\n");
    s.file(usb + "/serial", "A10KX5Q\n");
    const auto plugAs = [&](const std::string& name) {
        fs::remove_all(s.dir / "dev");
        fs::remove_all(s.dir / "sys/class");
        s.file("dev/" + name);
        s.mkdir(usb + "/1-4:1.0/" + name);
        s.link("sys/class/tty/" + name + "/device", (s.dir / usb / "1-4:1.0" / name).string());
    };
    const PresentDevices present = [&] { return platform::listSerialPortsUnder(s.dir.string()); };
    plugAs("ttyUSB0");
    EXPECT_EQ(resolvePortPath("usb:0403:6001:A10KX5Q", present).path, "/dev/ttyUSB0");
    plugAs("ttyUSB3");
    EXPECT_EQ(resolvePortPath("usb::a10kx5q", present).path, "/dev/ttyUSB3");
    EXPECT_EQ(resolvePortPath("/dev/ttyUSB0", present).path, "/dev/ttyUSB0");  // a path stays a path
    const PortTarget none = resolvePortPath("usb::B2", present);
    EXPECT_EQ(none.path, "usb::B2");
    EXPECT_EQ(none.why.error, platform::SerialError::NotFound);
}

}  // namespace
