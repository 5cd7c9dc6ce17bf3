#include <dirent.h>
#include <fnmatch.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>
#include <tuple>

#include "platform/serialPorts.h"

namespace platform {

namespace {

// The tty kinds, in the order they are listed. A built-in UART needs a chip
// behind it; a virtual link (rfcomm) has no device in sysfs.
struct TtyKind {
    const char* prefix;
    bool builtInUart;
    bool virtualLink;
};
constexpr TtyKind kKinds[] = {
    {"ttyUSB", false, false},   {"ttyACM", false, false}, {"ttyCH343USB", false, false},
    {"ttyXRUSB", false, false}, {"ttyS", true, false},    {"ttyAMA", false, false},
    {"rfcomm", false, true},
};
constexpr int kKindCount = static_cast<int>(sizeof kKinds / sizeof kKinds[0]);

// The kind's index and the number, or nothing for another name.
bool parseName(const std::string& name, int& kind, long& number) {
    for (int k = 0; k < kKindCount; ++k) {
        const std::string prefix = kKinds[k].prefix;
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string digits = name.substr(prefix.size());
        if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) continue;
        kind = k;
        number = digits.size() > 9 ? LONG_MAX : std::stol(digits);
        return true;
    }
    return false;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(d);
    }
    return names;
}

std::string resolved(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// A ttyS line always has a sysfs entry; only a non-zero UART type says that
// a chip answers behind it.
bool uartPresent(const std::string& sysEntry) {
    std::ifstream type(sysEntry + "/type");
    int value = -1;
    if (!(type >> value)) return true;  // no type to judge by: keep it
    return value != 0;
}

// The first line of a sysfs attribute, without its line end.
std::string attribute(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

// The last part of a link's target: a driver's name from ".../drivers/ftdi_sio".
std::string linkName(const std::string& link) {
    const std::string target = resolved(link);
    const auto slash = target.rfind('/');
    return slash == std::string::npos ? std::string() : target.substr(slash + 1);
}

// What sysfs says about the tty's device: its driver, and the USB device
// it belongs to (the nearest directory above it with an idVendor).
void describe(const std::string& root, const std::string& sysEntry, SerialPortInfo& info) {
    info.driver = linkName(sysEntry + "/device/driver");
    std::string dir = resolved(sysEntry + "/device");
    const std::string top = resolved(root + "/sys/devices") + "/";
    for (int depth = 0; depth < 8 && top.size() > 1 && dir.compare(0, top.size(), top) == 0; ++depth) {
        if (exists(dir + "/idVendor")) {
            const std::string vendor = attribute(dir + "/idVendor"), product = attribute(dir + "/idProduct");
            if (!vendor.empty() && !product.empty()) info.usbId = vendor + ":" + product;
            info.manufacturer = attribute(dir + "/manufacturer");
            info.product = attribute(dir + "/product");
            info.serial = attribute(dir + "/serial");
            return;
        }
        dir.erase(dir.rfind('/'));
    }
}

// Product strings that name no product: what cheap CH340 and PL2303
// clones say, compared without case, blanks or punctuation.
bool saysNothing(const std::string& product) {
    static const char* const kGeneric[] = {"usbserial", "usb20serial", "usbserialcontroller", "usbserialcontrollerd",
                                           "usbserialport", "usbtoserial", "usbuart", "serial", "usb2serial",
                                           "usbserialconverter", "usbdevice", "usb20serialport"};
    std::string key;
    for (unsigned char c : product)
        if (std::isalnum(c)) key += static_cast<char>(std::tolower(c));
    if (key.empty()) return true;
    for (const char* g : kGeneric)
        if (key == g) return true;
    return false;
}

// The udev hardware database's source files, where its names are read
// (the compiled hwdb.bin is udev's own format). A later directory's file of
// the same name is shadowed by an earlier one's, as udev does it.
std::vector<std::string> hwdbFiles(const std::string& root) {
    std::vector<std::string> files, names;
    for (const char* dir : {"/etc/udev/hwdb.d", "/usr/lib/udev/hwdb.d", "/lib/udev/hwdb.d"}) {
        std::vector<std::string> here = entries(root + dir);
        std::sort(here.begin(), here.end());
        for (const std::string& n : here) {
            if (n.size() <= 5 || n.compare(n.size() - 5, 5, ".hwdb") != 0) continue;
            if (std::find(names.begin(), names.end(), n) != names.end()) continue;
            names.push_back(n);
            files.push_back(root + dir + "/" + n);
        }
    }
    return files;
}

struct DatabaseNames {
    std::string vendor, model;
};

// The database's names for each USB vendor:product asked about ("1a86:7523"),
// in one pass over the files. A record is one or more match lines and the
// property lines (" KEY=VALUE") below them; a match is a glob over the
// device's "usb:v1A86p7523" key.
std::vector<DatabaseNames> lookUpUsbNames(const std::string& root, const std::vector<std::string>& usbIds) {
    std::vector<std::string> keys;
    for (const std::string& id : usbIds) {
        std::string key = "usb:v";
        for (char c : id)
            if (c != ':') key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (key.size() == 13) key.insert(9, "p");  // usb:vVVVVpPPPP
        keys.push_back(key);
    }
    std::vector<DatabaseNames> found(usbIds.size());
    for (const std::string& file : hwdbFiles(root)) {
        std::ifstream in(file);
        std::vector<std::size_t> matching;  // keys the current record's matches take
        bool inProperties = false;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) {
                matching.clear();
                inProperties = false;
                continue;
            }
            if (line[0] == '#') continue;
            if (line[0] != ' ') {
                if (inProperties) matching.clear();  // a new record without a blank line
                inProperties = false;
                if (line.compare(0, 5, "usb:v") != 0) continue;
                for (std::size_t k = 0; k < keys.size(); ++k)
                    if (::fnmatch(line.c_str(), keys[k].c_str(), 0) == 0) matching.push_back(k);
                continue;
            }
            inProperties = true;
            if (matching.empty()) continue;
            const std::size_t start = line.find_first_not_of(' ');
            const std::size_t eq = line.find('=', start);
            if (start == std::string::npos || eq == std::string::npos) continue;
            const std::string name = line.substr(start, eq - start), value = line.substr(eq + 1);
            for (std::size_t k : matching) {
                if (name == "ID_VENDOR_FROM_DATABASE") found[k].vendor = value;
                if (name == "ID_MODEL_FROM_DATABASE") found[k].model = value;
            }
        }
    }
    return found;
}

}  // namespace

std::vector<SerialPortInfo> listSerialPortsUnder(const std::string& root) {
    const std::string dev = root + "/dev";
    const std::string sys = root + "/sys/class/tty";
    const std::string byId = root + "/dev/serial/by-id";
    const bool haveSys = exists(sys);

    struct Found {
        int kind;
        long number;
        SerialPortInfo info;
    };
    std::vector<Found> found;
    for (const std::string& name : entries(dev)) {
        int kind = 0;
        long number = 0;
        if (!parseName(name, kind, number)) continue;
        const std::string sysEntry = sys + "/" + name;
        if (haveSys && !kKinds[kind].virtualLink && !exists(sysEntry + "/device")) continue;  // nothing behind the node
        if (kKinds[kind].builtInUart && (!haveSys || !uartPresent(sysEntry))) continue;
        Found f{kind, number, {}};
        f.info.path = "/dev/" + name;
        if (haveSys) describe(root, sysEntry, f.info);
        found.push_back(std::move(f));
    }

    const std::vector<std::string> links = entries(byId);
    for (Found& f : found) {
        const std::string target = resolved(root + f.info.path);
        for (const std::string& link : links)
            if (!target.empty() && resolved(byId + "/" + link) == target)
                f.info.byIdNames.push_back("/dev/serial/by-id/" + link);
        std::sort(f.info.byIdNames.begin(), f.info.byIdNames.end());
    }

    // Names for the adapters that do not name themselves, read only when
    // one is there: the database's files are large.
    std::vector<std::string> unnamed;
    std::vector<Found*> asking;
    for (Found& f : found) {
        if (f.info.usbId.empty() || !saysNothing(f.info.product)) continue;
        unnamed.push_back(f.info.usbId);
        asking.push_back(&f);
    }
    if (!unnamed.empty()) {
        const std::vector<DatabaseNames> names = lookUpUsbNames(root, unnamed);
        for (std::size_t i = 0; i < asking.size(); ++i) {
            asking[i]->info.vendorFromDatabase = names[i].vendor;
            asking[i]->info.modelFromDatabase = names[i].model;
        }
    }

    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return std::tie(a.kind, a.number) < std::tie(b.kind, b.number); });
    std::vector<SerialPortInfo> out;
    for (Found& f : found) out.push_back(std::move(f.info));
    return out;
}

std::vector<SerialPortInfo> listSerialPorts() { return listSerialPortsUnder(""); }

std::string defaultPortPath(std::int32_t portNumber) { return "/dev/ttyUSB" + std::to_string(portNumber - 1); }
const char* defaultPortPattern() { return "/dev/ttyUSB<N-1>"; }

const char* portPathExample() { return "/dev/serial/by-id/..."; }

}  // namespace platform
