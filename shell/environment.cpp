#include "shell/environment.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/exePath.h"
#include "platform/paths.h"
#include "platform/printable.h"
#include "platform/settingsFile.h"
#include "platform/usbIdentity.h"
#include "platform/userDirs.h"
#include "platform/wholeFile.h"

namespace {

constexpr const char* kSection = "Global";
constexpr const char* kPortKey = "ComPort";
constexpr const char* kGangPortsKey = "GangPorts";
constexpr const char* kStationRecordKey = "StationRecord";
constexpr const char* kAutoPortKey = "ComPortAuto";
constexpr const char* kConfigSubdirectory = "kt6143r";
constexpr const char* kWindowExecutable = "kt6143r";
constexpr std::int32_t kPortMin = 1;
constexpr std::int32_t kPortMax = 256;

}  // namespace

std::string settingsPathForExecutable(const std::string& exePath, const SettingsPlaces& places) {
    if (exePath.empty()) return {};
    const std::size_t nameStart = platform::fileNameStart(exePath);
    const std::string dir = exePath.substr(0, nameStart);
    std::string name = exePath.substr(nameStart);
    // Only the file name's extension counts; a dot in a directory does not.
    const auto dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    name += ".INI";

    const std::string dirToCheck = dir.empty() ? std::string(".") : dir;
    if (places.ownDirectory && !places.ownDirectory(dirToCheck) && !places.configHome.empty())
        return platform::joinPath(platform::joinPath(places.configHome, kConfigSubdirectory), name);
    return dir + name;
}

bool installedCopy(const std::string& dir) {
    std::string bytes;
    return platform::readWholeFile(platform::joinPath(dir, kInstalledMarker), bytes) != platform::FileRead::Missing;
}

std::string settingsPathForExecutable(const std::string& exePath) {
    return settingsPathForExecutable(
        exePath, SettingsPlaces{platform::userConfigDirectory(), [](const std::string& dir) {
                                    return !installedCopy(dir) && platform::userOwnsDirectory(dir);
                                }});
}

std::string windowSettingsPath(const std::string& ownExePath) {
    if (ownExePath.empty()) return {};
    return settingsPathForExecutable(ownExePath.substr(0, platform::fileNameStart(ownExePath)) + kWindowExecutable);
}

StoredPort readStoredPort(const std::string& path, std::int32_t fallback) {
    StoredPort out{fallback, {}};
    if (path.empty()) return out;
    const std::string instead = "; COM" + std::to_string(fallback) + " is used instead";
    const std::string file = platform::printable(path);
    if (const auto value = platform::readSetting(path, kSection, kPortKey)) {
        const int n = platform::readSettingInt(path, kSection, kPortKey, 0);
        if (n >= kPortMin && n <= kPortMax) {
            out.port = n;
            return out;
        }
        out.problem = "ComPort=" + platform::printable(*value) + " in [" + kSection + "] of " + file +
                      " is not a COM port number from " + std::to_string(kPortMin) + " to " +
                      std::to_string(kPortMax) + instead;
        return out;
    }
    // No key found: fine for a file that has none, not for one whose text
    // hides it.
    std::string bytes, unreadable;
    const platform::FileRead read = platform::readWholeFile(path, bytes, &unreadable);
    if (read == platform::FileRead::Failed)
        out.problem = file + " cannot be read (" + platform::printable(unreadable) + "), so its ComPort= is not known" + instead;
    if (read != platform::FileRead::Ok) return out;
    const char* why = nullptr;
    if (bytes.size() >= 2 && (bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0))
        why = "is written in UTF-16";
    else if (bytes.find('\0') != std::string::npos)
        why = "holds NUL bytes";
    else if (bytes.find('\r') != std::string::npos && bytes.find('\n') == std::string::npos)
        why = "ends its lines with CR alone";
    if (why) out.problem = file + " " + why + ", so its ComPort= cannot be read" + instead;
    return out;
}

bool readStationRecordSetting(const std::string& path) {
    if (path.empty()) return true;
    const auto value = platform::readSetting(path, kSection, kStationRecordKey);
    return !value || *value != "0";
}

HandsFreeSettings readHandsFreeSettings(const std::string& path) {
    HandsFreeSettings h;
    if (path.empty()) return h;
    if (const auto v = platform::readSetting(path, kSection, "ConnectAttempts")) {
        const std::string& t = *v;
        if (!t.empty() && t.size() <= 9 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
            h.connectAttempts = std::stoi(t);
    }
    if (const auto v = platform::readSetting(path, kSection, "WaitForPort"); v && (*v == "0" || *v == "1"))
        h.waitForPort = *v == "1";
    return h;
}

shell::Environment::Environment(const char* mutexName) : shell::Environment(mutexName, Places{}) {}

shell::Environment::Environment(const char* mutexName, Places places) : mutexName_(mutexName) {
    std::string name = mutexName_ != nullptr ? mutexName_ : "";
    // A sandbox (the tests, the screenshot script) keeps its copies apart
    // from the user's, and from other sandboxes, with a scope of its own.
    if (const char* scope = std::getenv(kInstanceScopeVariable); scope != nullptr && *scope != '\0')
        name += std::string(" ") + scope;
    const auto outcome = places.markerDirectory.empty() ? marker_.acquire(name)
                                                        : marker_.acquire(name, places.markerDirectory);
    // A marker that cannot be made or checked (another user may have taken
    // its place) starts this copy all the same, and says so: nobody else
    // can keep it from starting, and two copies of one user still cannot
    // share a port, whose open is exclusive.
    firstInstance_ = outcome == platform::SingleInstanceMarker::Outcome::Taken ? 0 : 1;
    if (outcome == platform::SingleInstanceMarker::Outcome::Failed)
        markerProblem_ = "cannot tell whether another copy is running (" + platform::printable(marker_.failure()) +
                         "); this one starts anyway";
    if (!firstInstance_) return;
    settingsPath_ = places.settingsPath.empty() ? settingsPathForExecutable(platform::executablePath())
                                                : std::move(places.settingsPath);
    readIni();
}

shell::Environment::~Environment() {
    if (!firstInstance_ || saved_) return;
    const platform::FileWrite result = writeIni();
    if (!result && onSaveFailed_) onSaveFailed_(result);
}

platform::FileWrite shell::Environment::saveSettings() {
    if (!firstInstance_ || saved_) return {};
    saved_ = true;
    return writeIni();
}

std::string settingsNotSavedText(const std::string& settingsPath, const platform::FileWrite& result) {
    // The reasons name the file they are about.
    const std::string why = !result.reason.empty() ? result.reason : settingsPath;
    return "The settings were not saved" + (why.empty() ? std::string() : ": " + why) +
           ".\nThe COM port chosen in this run is not kept for the next start.";
}

std::int32_t shell::Environment::portNumber() {
    if (port_ < portMin_ || port_ > portMax_) port_ = portMin_;
    return port_;
}

std::int32_t shell::Environment::setPortNumber(std::int32_t n) {
    // Another number is the operator's choice of a port; the number that
    // leads to the adapter keeps doing so for this run.
    if (n >= portMin_ && n <= portMax_ && n != portNumber()) autoPort_ = false;
    if (n >= portMin_ && n <= portMax_) port_ = n;
    return portNumber();
}

void shell::Environment::mapForThisRun(std::int32_t n, const std::string& device) {
    const std::string key = "com" + std::to_string(n);
    portMap_.entries[key] = device;
    if (std::find(portMap_.forThisRun.begin(), portMap_.forThisRun.end(), key) == portMap_.forThisRun.end())
        portMap_.forThisRun.push_back(key);
}

void shell::Environment::useAutoPort() {
    autoPort_ = true;
    autoKeyKept_ = true;
    mapForThisRun(portNumber(), platform::kAutoPort);
}

void shell::Environment::readIni() {
    if (settingsPath_.empty()) return;
    const StoredPort stored = readStoredPort(settingsPath_, port_);
    portProblem_ = stored.problem;
    setPortNumber(stored.port);
    portMap_ = readPortMap(settingsPath_);
    stationRecord_ = readStationRecordSetting(settingsPath_);
    handsFree_ = readHandsFreeSettings(settingsPath_);
    if (platform::readSetting(settingsPath_, kSection, kAutoPortKey)) {
        autoKeyKept_ = true;
        if (platform::readSettingInt(settingsPath_, kSection, kAutoPortKey, 0) == 1) useAutoPort();
    }
}

platform::FileWrite shell::Environment::writeIni() {
    if (settingsPath_.empty()) return {platform::FileWrite::Outcome::Failed, 0, "no settings file could be found"};
    const std::size_t nameStart = platform::fileNameStart(settingsPath_);
    if (nameStart > platform::rootLength(settingsPath_)) {
        // The per-user place may not exist yet.
        platform::makePrivateDirectories(settingsPath_.substr(0, nameStart - 1));
    }
    const platform::FileWrite port = platform::writeSetting(settingsPath_, kSection, kPortKey, std::to_string(portNumber()));
    if (!port) return port;
    if (autoKeyKept_) {
        const platform::FileWrite autoPort =
            platform::writeSetting(settingsPath_, kSection, kAutoPortKey, autoPort_ ? "1" : "0");
        if (!autoPort) return autoPort;
    }
    if (gangPorts_.empty()) return port;
    return platform::writeSetting(settingsPath_, kSection, kGangPortsKey, gangPorts_);
}
