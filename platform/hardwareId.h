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

// Whether a device instance id is a whole USB device ("USB\VID_0403&PID_6001\A50285BI"),
// not one interface of it ("...&MI_00\...") nor another bus's.
bool isUsbDeviceInstance(const std::string& instanceId);
// The USB serial number in a whole USB device's instance id: its last part,
// unless Windows made that up for a device without one ("5&2a3b1c&0&3",
// which always holds a '&'). Empty otherwise.
std::string usbSerialFromInstanceId(const std::string& instanceId);

}  // namespace platform
