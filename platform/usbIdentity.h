// A USB adapter named by what it is, not by where it is plugged in.
//
// A bench's cables move: a COM number or a /dev/ttyUSB name belongs to the
// socket and the order of plugging, while the adapter's vendor:product and
// serial number go with the cable. A port may therefore name its device as
//   usb:VVVV:PPPP          any adapter of that vendor and product
//   usb:VVVV:PPPP:SERIAL   that one adapter
//   usb::SERIAL            the adapter with that serial number
//   auto                   the one USB-serial adapter present, whatever it is
// and the name is looked up among the devices present each time the port
// opens. No guess is made: when several fit, the lookup says which.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/serialDevice.h"
#include "platform/serialPorts.h"

namespace platform {

// The word that stands for the one USB-serial adapter present.
inline constexpr char kAutoPort[] = "auto";

struct UsbIdentity {
    std::string vendor;   // four lower-case hex digits; empty: any
    std::string product;  // four lower-case hex digits; set with the vendor
    std::string serial;   // empty: any
};

// True for "auto" in any case.
bool namesAutoPort(const std::string& text);
// True for text that means to be an identity: "usb:..." (any case) or
// "auto", well formed or not.
bool namesUsbIdentity(const std::string& text);
// The identity that `text` names; nothing, with `why` set, for text that is
// not one of the forms above.
std::optional<UsbIdentity> parseUsbIdentity(const std::string& text, std::string& why);
// The identity written back: "usb:0403:6001:A10KX5Q", "usb::A10KX5Q",
// "auto" for the one that fits every adapter.
std::string identityText(const UsbIdentity& id);

// A device that hangs on USB (its vendor:product is known).
bool isUsbAdapter(const SerialPortInfo& device);
// Whether `device` is one that `id` names.
bool fits(const UsbIdentity& id, const SerialPortInfo& device);

// The shortest identity that names `device` alone among `present` (which
// holds it): "usb:VVVV:PPPP" while it is the only one of its kind, else
// "usb::SERIAL" or "usb:VVVV:PPPP:SERIAL". Empty for a device that is not
// on USB, and for one that nothing tells apart from another (two alike
// without serial numbers).
std::string uniqueIdentity(const SerialPortInfo& device, const std::vector<SerialPortInfo>& present);

// Which of the devices present an identity leads to.
struct IdentityMatch {
    std::vector<SerialPortInfo> fitting;  // in the listing's order
    // The one device's path; empty unless exactly one fits.
    std::string path() const { return fitting.size() == 1 ? fitting.front().path : std::string(); }
    // None: NotFound; several: Ambiguous; each with a detail that names
    // the identity and what fits. Ok when one fits.
    SerialStatus status(const std::string& identity) const;
};
IdentityMatch matchIdentity(const UsbIdentity& id, const std::vector<SerialPortInfo>& present);

// The USB-serial adapters among `present`, in a stable order: by their
// unique identity (vendor:product, then serial number), then by path, so
// the same cables come out in the same order whatever sockets they are in.
std::vector<SerialPortInfo> usbAdaptersByIdentity(const std::vector<SerialPortInfo>& present);

}  // namespace platform
