// The listing of the serial devices present, with the COM numbers that
// lead to them.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "link/portOpener.h"

namespace cli {

// The port listing as text: a line per device with the COM numbers that
// lead to it, then its /dev/serial/by-id names indented below it.
std::string formatPortList(const std::vector<PortListing>& ports);
// Prints the serial devices present; returns the exit status.
int printPortList(const std::string& settingsPath, std::ostream& out, std::ostream& err);

}  // namespace cli
