// What the program knows about its surroundings: whether this process is the
// first running copy, and the COM port number with its permitted range.
//
// The first copy holds the single-instance marker for its whole life, reads
// the port and the [Ports] mapping from the settings file when it is made
// and writes the port back when it is destroyed. A later copy neither reads
// nor writes the file; the start-up code ends it at once. A copy that can
// neither take the marker nor find it held (markerProblem()) counts as the
// first.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "link/portOpener.h"
#include "platform/singleInstance.h"
#include "platform/wholeFile.h"

// Where the settings file of an executable lives, for the choice between
// beside the executable and the user's configuration directory.
struct SettingsPlaces {
    // The user's configuration directory ($XDG_CONFIG_HOME or ~/.config;
    // %APPDATA% on Windows); may be empty.
    std::string configHome;
    // Whether the settings file may go into the executable's directory:
    // one of the user's own (platform::userOwnsDirectory), not an install.
    std::function<bool(const std::string& dir)> ownDirectory;
};

// The settings file of the executable at `exePath`: the same path with the
// file name's extension replaced by ".INI" (added when the name has none).
// Unless the executable's directory is the user's own (an installed program,
// or any program run by root from a system directory), the file of that
// name under <config home>/kt6143r/ instead. Empty when `exePath` is empty.
std::string settingsPathForExecutable(const std::string& exePath, const SettingsPlaces& places);
// The same with this user's real configuration directory and permissions,
// and a directory that holds kInstalledMarker counting as an install: a
// per-user installer puts the programs in a folder the user may write
// (%LOCALAPPDATA%\Programs on Windows) and removes it on uninstalling, so
// settings kept there would go with it.
std::string settingsPathForExecutable(const std::string& exePath);

// The file an installer puts beside the programs to say they are installed.
inline constexpr const char* kInstalledMarker = "kt6143r.installed";
// Whether the directory `dir` holds kInstalledMarker.
bool installedCopy(const std::string& dir);

// The window program's settings file, for a program (the command-line
// writer) installed beside it: the window's executable is "kt6143r" in the
// directory of `ownExePath`.
std::string windowSettingsPath(const std::string& ownExePath);

// The port that [Global] ComPort= of the settings file at `path` names.
// A value that is no port number 1..256, or a file whose text cannot hold
// one as written (UTF-16, NUL bytes, lines ended by CR alone), gives
// `fallback` and says in `problem` what is wrong and which port is used
// instead; no file, or no such key, gives `fallback` without a word.
struct StoredPort {
    std::int32_t port = 1;
    std::string problem;
};
StoredPort readStoredPort(const std::string& path, std::int32_t fallback);

// Whether [Global] StationRecord= of the settings file at `path` keeps the
// station record on: only "0" turns it off; no file, no key, on.
bool readStationRecordSetting(const std::string& path);

// [Global] ConnectAttempts= (0: no limit) and WaitForPort= (1: on) of the
// settings file at `path`, for a window that runs hands-free; a key that
// is absent, or not a number of its kind, is unset. Read only: the window
// never writes them.
struct HandsFreeSettings {
    std::optional<std::int32_t> connectAttempts;
    std::optional<bool> waitForPort;
};
HandsFreeSettings readHandsFreeSettings(const std::string& path);

// Set to a name, this keeps a copy's single-instance marker apart from the
// copies that have another name or none: for sandboxes, not for users.
inline constexpr char kInstanceScopeVariable[] = "KT6143R_INSTANCE_SCOPE";

namespace shell {

class Environment {
public:
    // Where a Environment keeps its files; empty fields take the defaults.
    struct Places {
        std::string settingsPath;     // default: settingsPathForExecutable(executable)
        std::string markerDirectory;  // default: the marker's own default directory
    };

    // Sets the range 1..256 and port 1, takes the single-instance marker
    // `mutexName` (within the scope $KT6143R_INSTANCE_SCOPE names, if any)
    // and, in the first copy only, reads the port from the
    // settings file beside the executable. `mutexName` is kept, not copied.
    explicit Environment(const char* mutexName);
    // The same with explicit places (tests use their own directories).
    Environment(const char* mutexName, Places places);
    // In the first copy, writes the port into the settings file unless
    // saveSettings() has done so; a failure goes to the save-failure handler.
    ~Environment();

    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    bool isFirstInstance() const { return firstInstance_ != 0; }
    // The current port; one outside the range is first reset to the minimum.
    std::int32_t portNumber();
    // Takes `n` when portMin() <= n <= portMax(), else keeps the current
    // port; returns portNumber() either way.
    std::int32_t setPortNumber(std::int32_t n);
    std::int32_t portMin() const { return portMin_; }
    std::int32_t portMax() const { return portMax_; }

    const char* mutexName() const { return mutexName_; }
    // The settings file in use; empty in a later copy, which has none.
    const std::string& settingsPath() const { return settingsPath_; }
    // Its [Ports] mapping, read with the port when the environment is made:
    // the one copy every port plan of the program uses.
    const PortMap& portMap() const { return portMap_; }
    // Why the single-instance marker could not be taken or checked, for a
    // copy that starts without it; empty when it could.
    const std::string& markerProblem() const { return markerProblem_; }
    // What was wrong with the port in the settings file (readStoredPort);
    // empty when nothing was.
    const std::string& portSettingProblem() const { return portProblem_; }
    // [Global] StationRecord= (readStationRecordSetting), read with the port.
    bool stationRecord() const { return stationRecord_; }
    // [Global] ConnectAttempts= and WaitForPort= (readHandsFreeSettings).
    const HandsFreeSettings& handsFree() const { return handsFree_; }

    // The port list of a window started in gang form ("1-4"), written beside
    // the port as [Global] GangPorts; a run that sets none leaves that key
    // as the file has it.
    void setGangPorts(std::string list) { gangPorts_ = std::move(list); }
    const std::string& gangPorts() const { return gangPorts_; }

    // [Global] ComPortAuto=1 beside the port (which stays a number, as other
    // tools reading the file expect): the port leads to the one USB-serial
    // adapter present (platform::kAutoPort). useAutoPort() makes it so for
    // the current port, for this run ([Ports] in the file is never
    // written); choosing another number ends it, so that ComPortAuto=0 is
    // saved.
    bool autoPort() const { return autoPort_; }
    void useAutoPort();
    // COM `n` leads to `device` for this run only (the gang of every adapter).
    void mapForThisRun(std::int32_t n, const std::string& device);

    // Writes the port into the settings file now, once: a program that can
    // still show a message calls it at its end, and the destructor then
    // writes nothing. A later copy writes nothing and gets Written.
    platform::FileWrite saveSettings();
    // Told when the destructor's write is refused or fails; by then only a
    // line on standard error can tell the user.
    void setSaveFailureHandler(std::function<void(const platform::FileWrite&)> handler) {
        onSaveFailed_ = std::move(handler);
    }

private:
    void readIni();
    platform::FileWrite writeIni();

    const char* mutexName_;
    std::int32_t firstInstance_ = 0;
    platform::SingleInstanceMarker marker_;
    std::int32_t portMin_ = 1;
    std::int32_t portMax_ = 256;
    std::int32_t port_ = 1;
    std::string settingsPath_;
    bool stationRecord_ = true;
    HandsFreeSettings handsFree_;
    std::string gangPorts_;
    bool autoPort_ = false;
    bool autoKeyKept_ = false;  // the file has ComPortAuto, or this run set it: it is written back
    PortMap portMap_;
    std::string portProblem_;
    std::string markerProblem_;
    bool saved_ = false;
    std::function<void(const platform::FileWrite&)> onSaveFailed_;
};

}  // namespace shell

// What the user is told when the settings could not be saved.
std::string settingsNotSavedText(const std::string& settingsPath, const platform::FileWrite& result);
