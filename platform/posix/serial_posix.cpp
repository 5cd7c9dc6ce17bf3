#include "platform/serial_device.h"

namespace platform {

// Interim: the termios device follows.
std::unique_ptr<SerialDevice> makeSystemSerialDevice() { return nullptr; }

}  // namespace platform
