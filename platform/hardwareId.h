// A device's hardware id, as Windows' device registry keeps it, in the words
// of the port listing.
#pragma once

#include <string>

namespace platform {

// The USB vendor:product in lower-case hex ("0403:6001") of a hardware id
// that names them ("USB\VID_0403&PID_6001&REV_0600",
// "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000"); empty for any other id
// ("ACPI\PNP0501").
std::string usbIdFromHardwareId(const std::string& hardwareId);

}  // namespace platform
