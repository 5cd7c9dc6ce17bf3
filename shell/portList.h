// A list of COM numbers as operators write it: "3", "1-4", "1,3,5-8". The
// command-line writer's --port and the window's --port read it, and the
// window keeps it in its settings file in the same form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/serialPorts.h"

namespace shell {

// One wait covers every port of a gang: poll() here, and on Windows
// WaitForMultipleObjects(), which takes 64 handles at most. Gangs stop at
// half that on both systems, so the two behave alike and a port may need
// a second handle.
inline constexpr std::size_t kGangMaxPorts = 32;

// "3", "1,3,5-8", and each number also as "COM3" in any case (as Windows
// names its ports): the ports in the order given. Empty, with `why` set,
// for anything else: a number outside 1..256, a range that runs backwards,
// an empty item. Ports named twice are the caller's to refuse.
std::optional<std::vector<std::int32_t>> parsePortList(const std::string& text, std::string& why);

// The text after a leading "COM" in any case, else the text itself.
std::string withoutComPrefix(const std::string& text);

// The shortest list that parsePortList() reads back as `ports`, runs of
// three or more consecutive numbers as ranges: {1, 2, 3, 4, 7} is "1-4,7".
std::string formatPortList(const std::vector<std::int32_t>& ports);

// The word of --port that means every USB-serial adapter present, and
// whether `text` is it (in any case).
inline constexpr char kAllPorts[] = "all";
bool namesAllPorts(const std::string& text);

// One port of the gang of every adapter: the COM number it is written
// under, the device it opens (its unique USB identity where it has one, so
// it is found again after a replug; else its path) and what the operator
// reads to tell the cable (that identity, else "COM<N>" or the path).
struct AdapterPort {
    std::int32_t port = 0;
    std::string device;
    std::string label;
};

// A port per USB-serial adapter among `present`, in the order of their
// identities (platform::usbAdaptersByIdentity), so a bench's cables come out
// in the same order whatever sockets they are in. Each keeps the COM number
// that leads to it by default where there is one; one that no number
// reaches gets the lowest that no other has. Empty, with `why` set, when no
// adapter is present or there are more than a gang takes.
std::vector<AdapterPort> everyUsbAdapter(const std::vector<platform::SerialPortInfo>& present, std::string& why);

}  // namespace shell
