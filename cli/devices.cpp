#include "cli/devices.h"

#include <algorithm>

#include "json/writer.h"
#include "link/portOpener.h"
#include "platform/printable.h"
#include "platform/serialPorts.h"
#include "platform/wholeFile.h"
#include "shell/ports.h"

namespace cli {

namespace {

// Several numbers may lead to one device: 3 and 12 give "COM3, COM12", none gives "-".
std::string comList(const std::vector<std::int32_t>& numbers) {
    std::string com;
    for (std::int32_t n : numbers) com += (com.empty() ? "COM" : ", COM") + std::to_string(n);
    return com.empty() ? "-" : com;
}

// What the system or a settings file says, as the terminal may show it: a
// USB descriptor or a [Ports] value can hold escape sequences.
std::string orDash(const std::string& s) { return s.empty() ? "-" : platform::printable(s); }

// Text already wider than the column is returned whole, never cut.
std::string padded(const std::string& s, std::size_t width) {
    return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

}  // namespace

std::string formatPortList(const std::vector<PortListing>& ports, const std::string& settingsHeader) {
    std::string out =
        settingsHeader.empty() ? std::string() : "Settings file: " + platform::printable(settingsHeader) + "\n";
    if (ports.empty()) return out + "No serial devices found.\n";

    // The columns, sized to the devices present; a mapping that leads
    // nowhere present gets its note instead of the device's details.
    const std::vector<std::string> head = {"COM", "DEVICE", "USB ID", "IDENTITY", "PRODUCT", "SERIAL", "DRIVER"};
    std::vector<std::vector<std::string>> rows;
    std::vector<std::size_t> width(head.size());
    for (std::size_t c = 0; c < head.size(); ++c) width[c] = head[c].size();
    for (const PortListing& p : ports) {
        const platform::SerialPortInfo& d = p.device;
        std::vector<std::string> row = {comList(p.portNumbers), platform::printable(d.path)};
        if (p.present && d.path != kSimulatedPath) {
            row.insert(row.end(), {orDash(d.usbId), orDash(p.identity), orDash(platform::productName(d)),
                                   orDash(d.serial), orDash(d.driver)});
            for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
        } else {
            width[0] = std::max(width[0], row[0].size());
        }
        rows.push_back(std::move(row));
    }

    const auto line = [&](const std::vector<std::string>& cells) {
        std::string l;
        for (std::size_t c = 0; c < cells.size(); ++c)
            l += c + 1 == cells.size() ? cells[c] : padded(cells[c], width[c]) + "  ";
        return l + "\n";
    };
    out += line(head);
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const PortListing& p = ports[i];
        if (rows[i].size() == head.size()) {
            out += line(rows[i]);
        } else {
            const bool sim = p.device.path == kSimulatedPath;
            std::string fitting;
            for (const std::string& f : p.fitting) fitting += (fitting.empty() ? "" : ", ") + platform::printable(f);
            out += padded(rows[i][0], width[0]) + "  " + rows[i][1] +
                   (sim                 ? "  (the simulated radio)"
                    : fitting.empty()   ? "  (named in [Ports], not present)"
                                        : "  (named in [Ports], fits " + std::to_string(p.fitting.size()) +
                                            " devices: " + fitting + ")") +
                   "\n";
        }
        const std::string indent(width[0] + 2, ' ');
        if (!p.portsLine.empty()) out += indent + "[Ports] line: " + platform::printable(p.portsLine) + "\n";
        for (const std::string& id : p.device.byIdNames) out += indent + "by-id: " + platform::printable(id) + "\n";
        if (!p.device.hardwareId.empty())
            out += indent + "hardware id: " + platform::printable(p.device.hardwareId) + "\n";
    }
    return out;
}

std::string portListJson(const std::vector<PortListing>& ports, const std::string& settingsPath) {
    std::string list;
    for (const PortListing& p : ports) {
        const platform::SerialPortInfo& d = p.device;
        std::string numbers, ids;
        for (std::int32_t n : p.portNumbers) numbers += (numbers.empty() ? "" : ",") + std::to_string(n);
        for (const std::string& id : d.byIdNames) ids += (ids.empty() ? "" : ",") + json::quote(id);
        json::Object o;
        o.raw("com", "[" + numbers + "]").field("device", d.path).field("present", p.present);
        o.field("simulated", d.path == kSimulatedPath).raw("by_id", "[" + ids + "]");
        o.textOrNull("usb_id", d.usbId);
        o.textOrNull("manufacturer", d.manufacturer);
        o.textOrNull("product", d.product);
        o.textOrNull("serial", d.serial);
        o.textOrNull("driver", d.driver);
        o.textOrNull("friendly_name", d.friendlyName);
        o.textOrNull("hardware_id", d.hardwareId);
        o.textOrNull("vendor_from_database", d.vendorFromDatabase);
        o.textOrNull("model_from_database", d.modelFromDatabase);
        o.textOrNull("usb_identity", p.identity);
        o.textOrNull("ports_line", p.portsLine);
        list += (list.empty() ? "" : ",") + o.text();
    }
    json::Object top;
    top.textOrNull("settings_file", settingsPath);
    top.raw("ports", "[" + list + "]");
    return top.text() + "\n";
}

int printPortList(const std::string& settingsPath, bool asJson, std::ostream& out, std::ostream& err) {
    (void)err;  // the listing itself cannot fail: an unreadable /dev is an empty one
    const std::vector<PortListing> ports = listPorts(readPortMap(settingsPath));
    if (asJson) {
        out << portListJson(ports, settingsPath);
    } else {
        std::string bytes;
        // Only a missing file is marked "(not present)"; one that exists but fails to read is
        // shown by its path alone. The bytes themselves are not used.
        const bool there = platform::readWholeFile(settingsPath, bytes) != platform::FileRead::Missing;
        out << formatPortList(ports, settingsPath.empty() ? std::string("none")
                                                          : settingsPath + (there ? "" : " (not present)"));
    }
    out.flush();
    return 0;
}

}  // namespace cli
