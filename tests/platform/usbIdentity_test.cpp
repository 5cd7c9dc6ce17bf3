// Naming an adapter by what it is: the forms an operator writes, and the
// shortest name that tells one cable from the others on a bench.
#include "platform/usbIdentity.h"

#include <gtest/gtest.h>

namespace {

platform::SerialPortInfo adapter(const std::string& path, const std::string& usbId, const std::string& serial) {
    platform::SerialPortInfo d(path);
    d.usbId = usbId;
    d.serial = serial;
    return d;
}

TEST(UsbIdentity, ReadsTheThreeFormsAndAutoAndRefusesTheRest) {
    const struct {
        const char* text;
        bool ok;
        const char* vendor;
        const char* product;
        const char* serial;
        const char* written;  // identityText of what was read
    } cases[] = {
        {"usb:0403:6001", true, "0403", "6001", "", "usb:0403:6001"},
        {"USB:0403:60Ab", true, "0403", "60ab", "", "usb:0403:60ab"},  // any case, kept in lower case
        {"usb:0403:6001:A10KX5Q", true, "0403", "6001", "A10KX5Q", "usb:0403:6001:A10KX5Q"},
        {"usb::A10KX5Q", true, "", "", "A10KX5Q", "usb::A10KX5Q"},
        {"usb:0403:6001:A1:B", true, "0403", "6001", "A1:B", "usb:0403:6001:A1:B"},  // the rest is the serial
        {"auto", true, "", "", "", "auto"},
        {"AUTO", true, "", "", "", "auto"},
        {"usb:", false, "", "", "", ""},
        {"usb::", false, "", "", "", ""},
        {"usb:0403", false, "", "", "", ""},
        {"usb:403:6001", false, "", "", "", ""},
        {"usb:0403:6001:", false, "", "", "", ""},
        {"usb:04g3:6001", false, "", "", "", ""},
        {"usb::A1 B", false, "", "", "", ""},  // a blank would never match what is read back
        {"usb:0403:6001:A\x1b[2J", false, "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(platform::namesUsbIdentity(c.text));
        std::string why;
        const auto id = platform::parseUsbIdentity(c.text, why);
        ASSERT_EQ(id.has_value(), c.ok) << why;
        if (!c.ok) {
            EXPECT_NE(why.find("usb:VVVV:PPPP, usb:VVVV:PPPP:SERIAL or usb::SERIAL"), std::string::npos) << why;
            continue;
        }
        EXPECT_EQ(id->vendor, c.vendor);
        EXPECT_EQ(id->product, c.product);
        EXPECT_EQ(id->serial, c.serial);
        EXPECT_EQ(platform::identityText(*id), c.written);
    }
    for (const char* plain : {"/dev/ttyUSB0", "sim", "\\\\.\\COM3", "usbfoo", "automatic"}) {
        SCOPED_TRACE(plain);
        EXPECT_FALSE(platform::namesUsbIdentity(plain));
    }
}

TEST(UsbIdentity, FitsByVendorProductAndSerialAndNeverABuiltInPort) {
    const platform::SerialPortInfo ftdi = adapter("/dev/ttyUSB0", "0403:6001", "A10KX5Q");
    const platform::SerialPortInfo uart("/dev/ttyS0");
    std::string why;
    const auto fit = [&](const char* text, const platform::SerialPortInfo& d) {
        return platform::fits(*platform::parseUsbIdentity(text, why), d);
    };
    EXPECT_TRUE(fit("usb:0403:6001", ftdi));
    EXPECT_TRUE(fit("usb:0403:6001:a10kx5q", ftdi));  // a serial number as a person copies it
    EXPECT_TRUE(fit("usb::A10KX5Q", ftdi));
    EXPECT_TRUE(fit("auto", ftdi));
    EXPECT_FALSE(fit("usb:0403:6015", ftdi));
    EXPECT_FALSE(fit("usb::A10KX5", ftdi));  // no prefix match
    EXPECT_FALSE(fit("auto", uart));
}

TEST(UsbIdentity, TheShortestNameThatTellsEachCableApart) {
    const std::vector<platform::SerialPortInfo> bench = {
        adapter("/dev/ttyUSB0", "0403:6001", "A10KX5Q"),        // its serial number is another maker's too
        adapter("/dev/ttyUSB1", "0403:6001", "FT9ZZZZZZZZZZ"),  // its serial number alone is enough
        adapter("/dev/ttyUSB2", "1a86:7523", ""),             // two CH340 clones without any
        adapter("/dev/ttyUSB3", "1a86:7523", ""),
        adapter("/dev/ttyUSB4", "067b:2303", ""),             // the only one of its kind
        adapter("/dev/ttyACM0", "2341:0043", "A10KX5Q"),       // another maker, same serial
        {"/dev/ttyS0"},
    };
    const char* expected[] = {"usb:0403:6001:A10KX5Q", "usb::FT9ZZZZZZZZZZ", "", "", "usb:067b:2303",
                              "usb:2341:0043", ""};
    for (std::size_t i = 0; i < bench.size(); ++i) {
        SCOPED_TRACE(bench[i].path);
        EXPECT_EQ(platform::uniqueIdentity(bench[i], bench), expected[i]);
    }
}

TEST(UsbIdentity, AMatchSaysWhatFitsAndNeverGuesses) {
    const std::vector<platform::SerialPortInfo> present = {adapter("/dev/ttyUSB3", "1a86:7523", ""),
                                                           adapter("/dev/ttyUSB0", "1a86:7523", ""),
                                                           adapter("/dev/ttyUSB1", "0403:6001", "A1")};
    std::string why;
    const platform::IdentityMatch two = platform::matchIdentity(*platform::parseUsbIdentity("usb:1a86:7523", why), present);
    EXPECT_EQ(two.path(), "");
    const platform::SerialStatus s = two.status("usb:1a86:7523");
    EXPECT_EQ(s.error, platform::SerialError::Ambiguous);
    EXPECT_EQ(s.detail, "usb:1a86:7523: 2 devices present have that identity: /dev/ttyUSB3 (no serial number), "
                        "/dev/ttyUSB0 (no serial number)");

    const platform::IdentityMatch none = platform::matchIdentity(*platform::parseUsbIdentity("usb::B2", why), present);
    EXPECT_EQ(none.status("usb::B2").error, platform::SerialError::NotFound);
    EXPECT_EQ(none.status("usb::B2").detail, "usb::B2: no USB device present has that identity");

    const platform::IdentityMatch one = platform::matchIdentity(*platform::parseUsbIdentity("usb::a1", why), present);
    EXPECT_EQ(one.path(), "/dev/ttyUSB1");
    EXPECT_TRUE(one.status("usb::a1").ok());

    const platform::IdentityMatch all = platform::matchIdentity(*platform::parseUsbIdentity("auto", why), present);
    EXPECT_EQ(all.status("auto").detail, "auto: 3 USB-serial adapters are present: /dev/ttyUSB3 (no serial number), "
                                         "/dev/ttyUSB0 (no serial number), /dev/ttyUSB1 (serial A1)");
    EXPECT_EQ(platform::matchIdentity({}, {}).status("auto").detail, "auto: no USB-serial adapter is present");
}

TEST(UsbIdentity, AdaptersComeInTheOrderOfWhatTheyAreNotWhereTheyArePlugged) {
    const std::vector<platform::SerialPortInfo> monday = {
        adapter("/dev/ttyUSB0", "0403:6001", "C3"), adapter("/dev/ttyUSB1", "0403:6001", "A1"),
        {"/dev/ttyS0"}, adapter("/dev/ttyUSB2", "0403:6001", "B2")};
    const std::vector<platform::SerialPortInfo> tuesday = {
        adapter("/dev/ttyUSB0", "0403:6001", "B2"), adapter("/dev/ttyUSB1", "0403:6001", "C3"),
        adapter("/dev/ttyUSB2", "0403:6001", "A1")};
    const auto serials = [](const std::vector<platform::SerialPortInfo>& present) {
        std::vector<std::string> out;
        for (const platform::SerialPortInfo& d : platform::usbAdaptersByIdentity(present)) out.push_back(d.serial);
        return out;
    };
    EXPECT_EQ(serials(monday), (std::vector<std::string>{"A1", "B2", "C3"}));
    EXPECT_EQ(serials(tuesday), serials(monday));
}

}  // namespace
