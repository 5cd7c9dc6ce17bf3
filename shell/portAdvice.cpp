#include "shell/portAdvice.h"

#include <algorithm>
#include <cctype>

#include "link/portOpener.h"
#include "platform/printable.h"
#include "platform/serialPorts.h"
#include "platform/usbIdentity.h"

namespace shell {

namespace {

constexpr std::int32_t kFirstPort = 1;
constexpr std::int32_t kLastPort = 256;
constexpr char kModemManager[] = "ModemManager";
// A machine with more serial devices than this gets a shorter list.
constexpr std::size_t kMaxListed = 16;

std::string comName(std::int32_t n) { return "COM " + std::to_string(n); }
std::string portsKey(std::int32_t n) { return "COM" + std::to_string(n); }

// The one path every number leads to, if the plan has one.
std::string everyPort(const PortPlan& p) { return p.simulate ? std::string(kSimulatedPath) : p.devicePath; }

std::string settingsFileName(const PortPlan& m) {
    return m.ports.source.empty() ? std::string("the settings file (kt6143r.INI)") : m.ports.source;
}

// The name to put in [Ports]: a by-id name survives replugging and reboots.
std::string stableName(const platform::SerialPortInfo& p) {
    return p.byIdNames.empty() ? p.path : p.byIdNames.front();
}

// Matches a device by its path or one of its by-id names as exact text; no link is resolved, so
// another spelling of the same device does not count.
bool names(const platform::SerialPortInfo& p, const std::string& path) {
    return p.path == path || std::find(p.byIdNames.begin(), p.byIdNames.end(), path) != p.byIdNames.end();
}

std::string holderList(const std::vector<platform::PortHolder>& holders) {
    std::string s;
    for (const platform::PortHolder& h : holders)
        s += (s.empty() ? "" : ", ") + h.program + " (process " + std::to_string(h.pid) + ")";
    return s;
}

bool anyNamed(const std::vector<platform::PortHolder>& holders, const std::string& name) {
    return std::any_of(holders.begin(), holders.end(), [&](const platform::PortHolder& h) { return h.program == name; });
}

std::string modemManagerHint() {
    return "ModemManager probes every newly plugged serial adapter for a few seconds: wait a moment and try "
           "again, or tell it to leave the programming cable alone (serial-ports.md, ModemManager).";
}

// A holder the scan could identify beats a guess. Failing that, ModemManager among the programs in
// unseen is named as a possibility, and otherwise the advice stays general, mentioning another
// user's program only when unseen is not empty.
void busyHint(std::vector<std::string>& out, const std::string& path, const platform::PortSurvey& survey) {
    // The scan's unseen list must come in sorted order, since binary_search is used on it below.
    const platform::HolderScan scan = survey.holders ? survey.holders(path) : platform::HolderScan{};
    if (!scan.holders.empty()) {
        out.push_back(path + " is held by " + holderList(scan.holders) + ".");
        out.push_back(anyNamed(scan.holders, kModemManager) ? modemManagerHint()
                                                             : "Close that program, or end it, and try again.");
    } else if (std::binary_search(scan.unseen.begin(), scan.unseen.end(), kModemManager)) {
        out.push_back("Another program holds " + path + ", perhaps ModemManager, which is running.");
        out.push_back(modemManagerHint());
    } else {
        out.push_back("Another program holds " + path +
                      (scan.unseen.empty() ? std::string() : ", perhaps one of another user that this user cannot see") +
                      ": close terminal programs and other writers, and try again.");
    }
}

// What keeps this session out of a device, decided once for the paragraph
// and for its one-line summary, so the two never give different advice.
enum class Refusal { GroupUnknown, OwnerOnly, KeptOut, LogInAgain, NotInGroup };

// The order of the tests matters: each answer holds only once the ones above it are ruled out. A
// user listed in the group whose session lacks it gets LogInAgain, but if the mode gives the group
// no access, OwnerOnly wins, because logging in again would change nothing.
Refusal refusalOf(const platform::DeviceAccess& a) {
    if (!a.known) return Refusal::GroupUnknown;
    if (!a.groupMayOpen) return Refusal::OwnerOnly;  // no group helps, whatever group it is
    if (a.sessionHasGroup) return Refusal::KeptOut;
    if (a.userListed) return Refusal::LogInAgain;
    return Refusal::NotInGroup;
}

platform::DeviceAccess accessOf(const std::string& path, const platform::PortSurvey& survey) {
    return survey.access ? survey.access(path) : platform::DeviceAccess{};
}

// Appends one paragraph for the reason refusalOf() gives. The device's own group is quoted only in
// the cases where access is known; GroupUnknown falls back to dialout, the usual group on many
// Linux systems.
void permissionHint(std::vector<std::string>& out, const std::string& path, const platform::PortSurvey& survey) {
    const platform::DeviceAccess a = accessOf(path, survey);
    switch (refusalOf(a)) {
    case Refusal::GroupUnknown:
        out.push_back("Serial devices usually belong to the group dialout: join it (sudo usermod -aG dialout $USER), "
                      "then log out and in again.");
        break;
    case Refusal::OwnerOnly:
        out.push_back("Only the owner of " + path + " may open it: its mode gives its group (" + a.group +
                      ") no access, so joining a group does not help (ls -l " + path + " shows the mode).");
        break;
    case Refusal::KeptOut:
        out.push_back("This session is in the group " + a.group + ", and still may not open " + path +
                      ": its mode or an access rule keeps this user out (ls -l " + path + " shows the mode).");
        break;
    case Refusal::LogInAgain:
        out.push_back("Your user is in the group " + a.group + ", but this session began before it joined: log "
                      "out and in again (id shows " + a.group + " once it has taken effect).");
        break;
    case Refusal::NotInGroup:
        out.push_back("Only members of the group " + a.group + " may open " + path + ": join it (sudo usermod -aG " +
                      a.group + " $USER), then log out and in again.");
        break;
    }
}

// What mends a [Ports] value that is neither an absolute path, an identity nor "sim",
// for the paragraph and its one-line summary alike.
std::string refusedValueRemedy(std::int32_t portNumber, const PortPlan& m) {
    return std::string("a [Ports] value must be an absolute path (") + platform::portPathExample() +
           "), a USB identity (usb:VVVV:PPPP, usb:VVVV:PPPP:SERIAL, usb::SERIAL) or sim: correct the line " +
           portsKey(portNumber) + "= in " + settingsFileName(m);
}

void notFoundHint(std::vector<std::string>& out, const PortDevice& d, const PortPlan& m, bool othersPresent) {
    if (d.refused) {
        std::string remedy = refusedValueRemedy(d.portNumber, m);
        remedy[0] = 'A';
        out.push_back(remedy + ".");
    } else if (d.identity == platform::kAutoPort) {
        out.push_back("No USB-serial adapter is present: plug in the programming cable.");
    } else if (!d.identity.empty()) {
        out.push_back("No USB device present has the identity " + d.identity + ": plug in the cable it names" +
                      (d.fromSettings ? ", or correct the line " + portsKey(d.portNumber) + "= in [Ports] of " +
                                            settingsFileName(m)
                                      : std::string()) +
                      ".");
    } else if (d.fromSettings) {
        out.push_back("Nothing is at that path: plug in the cable it names, or correct the line " +
                      portsKey(d.portNumber) + "= in [Ports] of " + settingsFileName(m) + ".");
    } else {
        const bool remap = othersPresent && everyPort(m).empty();
        out.push_back("Nothing is at that path: check that the programming cable is plugged in" +
                      (remap ? ", or make " + comName(d.portNumber) + " lead to one of the devices below" : std::string()) +
                      ".");
    }
}

// The lowest COM number that leads to `p` by default and that no [Ports]
// entry sends elsewhere; 0 when there is none.
std::int32_t defaultNumberFor(const platform::SerialPortInfo& p, const PortPlan& m) {
    // An empty PortMap makes portPath() give the default path of n, which shows where the number
    // leads without the settings. Numbers with an entry of their own are passed over, even if it
    // points at this same device.
    for (std::int32_t n = kFirstPort; n <= kLastPort; ++n)
        if (names(p, portPath(n, PortMap{})) && !mappedPortEntry(n, m.ports)) return n;
    return 0;
}

// The name that makes a port lead to `p` for good: its identity where that
// names it alone here, else its stable path.
std::string mappingFor(const platform::SerialPortInfo& p, const std::vector<platform::SerialPortInfo>& present) {
    const std::string id = platform::uniqueIdentity(p, present);
    return id.empty() ? stableName(p) : id;
}

// A serial port of the machine itself (a motherboard UART): seldom where a
// programming cable is plugged in.
bool builtInUart(const platform::SerialPortInfo& p) {
    std::string hw;
    for (char c : p.hardwareId) hw += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return p.path.rfind("/dev/ttyS", 0) == 0 || p.path.rfind("/dev/ttyAMA", 0) == 0 ||
           hw.find("PNP0501") != std::string::npos;
}

// The device a port most likely means: a USB-serial adapter, then anything
// but a built-in UART, then that.
const platform::SerialPortInfo& likeliestCable(const std::vector<platform::SerialPortInfo>& present) {
    for (const platform::SerialPortInfo& p : present)
        if (platform::isUsbAdapter(p)) return p;
    for (const platform::SerialPortInfo& p : present)
        if (!builtInUart(p)) return p;
    return present.front();
}

std::string deviceWords(const platform::SerialPortInfo& p) {
    std::string line = p.path;
    if (const std::string product = platform::productName(p); !product.empty()) line += ", " + product;
    return line;
}

// An identity that fits several devices: each of them with what names it alone.
void ambiguityHint(std::vector<std::string>& out, const PortDevice& d, const PortPlan& m,
                   const std::vector<platform::SerialPortInfo>& present) {
    const bool anyAdapter = d.identity == platform::kAutoPort;
    out.push_back((anyAdapter ? std::string("auto chooses only when one USB-serial adapter is present; ")
                              : d.identity + " fits more than one device; ") +
                  "none is guessed. Name one of them:");
    for (const platform::SerialPortInfo& f : d.fitting) {
        std::string line = "  " + deviceWords(f) + (f.serial.empty() ? ", no serial number" : ", serial " + f.serial);
        const std::string name = mappingFor(f, present);
        if (d.fromSettings) {
            line += ": " + portsKey(d.portNumber) + "=" + name;
        } else {
            line += ": --device " + name;
            if (const std::int32_t n = defaultNumberFor(f, m); n != 0) line += ", or " + comName(n);
        }
        out.push_back(line);
    }
    if (std::any_of(d.fitting.begin(), d.fitting.end(), [](const platform::SerialPortInfo& f) { return f.serial.empty(); }))
        out.push_back("Adapters without a serial number are told apart only by where they are plugged in.");
}

void presentDevices(std::vector<std::string>& out, std::int32_t portNumber, const std::string& tried,
                    const PortPlan& m, const std::vector<platform::SerialPortInfo>& present) {
    if (present.empty()) {
        out.push_back("No serial devices are present.");
        return;
    }
    out.push_back("Serial devices present:");
    for (std::size_t i = 0; i < present.size() && i < kMaxListed; ++i) {
        // What the system calls it, so the user can tell the cable from a modem.
        std::string line = "  " + deviceWords(present[i]);
        if (const std::string id = platform::uniqueIdentity(present[i], present); !id.empty()) line += ", " + id;
        std::string ids;
        for (const std::string& id : present[i].byIdNames) ids += (ids.empty() ? "" : ", ") + id;
        if (!ids.empty()) line += " (" + ids + ")";
        out.push_back(line);
    }
    if (present.size() > kMaxListed) out.push_back("  and " + std::to_string(present.size() - kMaxListed) + " more");

    // A mapping helps only when the number does not lead to a device present
    // (a busy or forbidden cable needs no other cable) and no single path
    // stands for every number.
    const platform::SerialPortInfo& first = likeliestCable(present);
    const bool triedIsPresent =
        std::any_of(present.begin(), present.end(), [&](const platform::SerialPortInfo& p) { return names(p, tried); });
    if (!everyPort(m).empty() || triedIsPresent) return;
    if (platform::namesUsbIdentity(tried)) return;  // the identity's own hint said what to do
    if (builtInUart(first))
        out.push_back("No USB-serial adapter is present; " + first.path +
                      " is a serial port of this machine itself, seldom where a programming cable is plugged in.");
    out.push_back("To make " + comName(portNumber) + " lead to " + first.path + ", put this line in section [Ports] of " +
                  settingsFileName(m) + ":");
    out.push_back("  " + portsKey(portNumber) + "=" + mappingFor(first, present));
    if (const std::int32_t n = defaultNumberFor(first, m); n != 0 && n != portNumber)
        out.push_back("Or choose " + comName(n) + ", which leads to it already.");
}

}  // namespace

PortDevice lookUpPort(std::int32_t portNumber, const PortPlan& plan, const platform::PortSurvey& survey) {
    PortDevice d;
    d.portNumber = portNumber;
    if (const std::string every = everyPort(plan); !every.empty()) {
        d.path = every;
    } else if (portNumber >= kFirstPort && portNumber <= kLastPort) {
        const std::optional<std::string> entry = mappedPortEntry(portNumber, plan.ports);
        const std::vector<std::string>& run = plan.ports.forThisRun;
        d.fromSettings =
            entry.has_value() && std::find(run.begin(), run.end(), "com" + std::to_string(portNumber)) == run.end();
        d.path = portPath(portNumber, plan.ports);
        if (entry && d.path.empty()) {
            d.refused = true;
            d.path = *entry;
        }
    }
    d.simulated = !d.refused && d.path == kSimulatedPath;
    if (!d.refused && !d.simulated && platform::namesUsbIdentity(d.path)) {
        d.identity = d.path;
        std::string why;
        const std::optional<platform::UsbIdentity> id = platform::parseUsbIdentity(d.path, why);
        if (!id) {
            d.refused = true;
            return d;
        }
        const std::vector<platform::SerialPortInfo> present =
            survey.present ? survey.present() : std::vector<platform::SerialPortInfo>{};
        const platform::IdentityMatch match = platform::matchIdentity(*id, present);
        d.fitting = match.fitting;
        if (match.fitting.size() == 1) {
            d.path = match.path();
            d.present = true;
            d.product = platform::productName(match.fitting.front());
        }
        return d;
    }
    d.present = d.simulated || (!d.refused && !d.path.empty() && survey.exists && survey.exists(d.path));
    if (d.present && !d.simulated && survey.present) {
        for (const platform::SerialPortInfo& p : survey.present())
            if (names(p, d.path)) {
                d.product = platform::productName(p);
                break;
            }
    }
    return d;
}

std::string watchPath(const PortDevice& d) {
    return d.identity.empty() ? d.path : platform::defaultPortPath(1);
}

std::string portDeviceLine(const PortDevice& d) {
    if (d.path.empty()) return "No such COM port (1 - 256)";
    // A [Ports] value may hold any byte; none reaches a terminal or the log raw.
    std::string path = platform::printable(d.path);
    if (d.simulated) return path + ", the simulated radio";
    if (!d.identity.empty() && d.present) path = platform::printable(d.identity) + " = " + path;
    std::string notes = d.fromSettings ? "[Ports], " : "";
    if (d.fitting.size() > 1) {
        std::string paths;
        for (const platform::SerialPortInfo& f : d.fitting) paths += (paths.empty() ? "" : ", ") + f.path;
        return path + " (" + notes + std::to_string(d.fitting.size()) + " devices fit: " + platform::printable(paths) + ")";
    }
    notes += d.refused ? "refused" : d.present ? "present" : "not present";
    if (d.present && !d.product.empty()) notes += ": " + platform::printable(d.product);
    return path + " (" + notes + ")";
}

std::string morePortsTip(const PortDevice& chosen) {
    if (chosen.path.empty()) return "Another COM number (1 - 256)";
    return "COM " + std::to_string(chosen.portNumber) + " = " + portDeviceLine(chosen);
}

std::vector<std::string> explainOpenFailure(std::int32_t portNumber, const std::string& triedPath,
                                            const platform::SerialStatus& why, const PortPlan& plan,
                                            const platform::PortSurvey& survey) {
    PortDevice d = lookUpPort(portNumber, plan, survey);
    if (!triedPath.empty()) d.path = triedPath;  // what the link was given wins

    std::vector<std::string> out;
    std::string tried = d.path.empty() ? comName(portNumber) + " leads to no device" : comName(portNumber) + " = " + d.path;
    if (!d.identity.empty() && d.identity != d.path) tried = comName(portNumber) + " = " + d.identity + " = " + d.path;
    if (d.simulated)
        tried += ", the simulated radio";
    else if (everyPort(plan).empty() && !d.path.empty())
        tried += d.fromSettings ? " (from [Ports] in " + settingsFileName(plan) + ")"
                                : " (the default; [Ports] in " + settingsFileName(plan) + " can map it elsewhere)";
    out.push_back(tried);

    std::string reason = "Reason: " + std::string(platform::describe(why.error));
    if (!why.detail.empty()) reason += " (" + why.detail + ")";
    out.push_back(reason + ".");

    using platform::SerialError;
    if (!d.simulated) {
        const std::vector<platform::SerialPortInfo> present =
            survey.present ? survey.present() : std::vector<platform::SerialPortInfo>{};
        switch (why.error) {
            case SerialError::NotFound: notFoundHint(out, d, plan, !present.empty()); break;
            case SerialError::Ambiguous: ambiguityHint(out, d, plan, present); break;
            case SerialError::PermissionDenied: permissionHint(out, d.path, survey); break;
            case SerialError::Busy: busyHint(out, d.path, survey); break;
            case SerialError::Unsupported:
                out.push_back(d.path + " refused the port settings: it may not be a serial port.");
                break;
            case SerialError::Gone:
                out.push_back(d.path + " went away while it was being opened: check the cable and its plug.");
                break;
            default: break;
        }
        presentDevices(out, portNumber, d.path, plan, present);
    }
    // Paths and reasons from outside may hold control bytes; every line
    // goes to the log, standard error and the trace.
    for (std::string& line : out) line = platform::printable(line);
    return out;
}

static std::string openFailureSummaryText(std::int32_t portNumber, const std::string& path,
                                          const platform::SerialStatus& why, const PortPlan& plan,
                                          const platform::PortSurvey& survey);

std::string openFailureSummary(std::int32_t portNumber, const std::string& path, const platform::SerialStatus& why,
                               const PortPlan& plan, const platform::PortSurvey& survey) {
    return platform::printable(openFailureSummaryText(portNumber, path, why, plan, survey));
}

static std::string openFailureSummaryText(std::int32_t portNumber, const std::string& path,
                                          const platform::SerialStatus& why, const PortPlan& plan,
                                          const platform::PortSurvey& survey) {
    using platform::SerialError;
    std::string reason = platform::describe(why.error);
    // As the paragraph decides: a refused value is what to mend, whatever
    // cable is plugged in.
    if (why.error == SerialError::NotFound && lookUpPort(portNumber, plan, survey).refused)
        return reason + "; " + refusedValueRemedy(portNumber, plan);
    switch (why.error) {
    case SerialError::PermissionDenied: {
        const platform::DeviceAccess a = accessOf(path, survey);
        switch (refusalOf(a)) {
        case Refusal::GroupUnknown:
            return reason + "; join the dialout group (sudo usermod -aG dialout $USER), then log out and in again";
        case Refusal::OwnerOnly:
            return reason + "; only the device's owner may open it, so joining a group does not help";
        case Refusal::KeptOut:
            return reason + "; this session is in the group " + a.group +
                   " already: the device's mode or an access rule keeps this user out";
        case Refusal::LogInAgain:
            return reason + "; your user is in the group " + a.group + " already: log out and in again";
        case Refusal::NotInGroup:
            return reason + "; join the group " + a.group + " (sudo usermod -aG " + a.group +
                   " $USER), then log out and in again";
        }
        return reason;
    }
    case SerialError::Ambiguous:
        if (!why.detail.empty()) reason += " (" + why.detail + ")";
        return reason + "; name one by its serial number or path (--list-ports shows them)";
    case SerialError::NotFound:
    case SerialError::Gone:
        return reason + "; check that the programming cable and its USB adapter are plugged in "
                        "(--list-ports shows the ports present)";
    case SerialError::Busy: {
        // ModemManager only where the survey saw it (never on Windows).
        const platform::HolderScan scan = survey.holders ? survey.holders(path) : platform::HolderScan{};
        const bool modemManager = anyNamed(scan.holders, kModemManager) ||
                                  std::binary_search(scan.unseen.begin(), scan.unseen.end(), kModemManager);
        // Named where the system says who (another copy of this tool too).
        if (!scan.holders.empty() && !modemManager)
            return reason + "; held by " + holderList(scan.holders) + ": close it, or end it, and try again";
        return reason + "; another program holds the port: close terminal programs" +
               (modemManager ? ", or stop ModemManager from probing the adapter" : " and other writers");
    }
    default:
        if (!why.detail.empty()) reason += " (" + why.detail + ")";
        return reason;
    }
}

}  // namespace shell
