// The listing of the serial devices present, with the COM numbers that
// lead to them.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "link/portOpener.h"

namespace cli {

// The port listing as text: "Settings file: " and `settingsHeader` (no
// such line when it is empty), then a table with a header, a row per device
// (the COM numbers that lead to it, its path, USB vendor:product, maker and
// product, serial number, driver; "-" where the system does not say) with
// its /dev/serial/by-id names (and on Windows its hardware id) indented
// below it, and a row with a note for each [Ports] target that is absent.
std::string formatPortList(const std::vector<PortListing>& ports, const std::string& settingsHeader = {});
// The same as one JSON object for scripts: "settings_file" and "ports", an
// array of objects with every field (null where the system does not say).
std::string portListJson(const std::vector<PortListing>& ports, const std::string& settingsPath);
// Prints the serial devices present, as text or JSON; returns the exit status.
int printPortList(const std::string& settingsPath, bool asJson, std::ostream& out, std::ostream& err);

}  // namespace cli
