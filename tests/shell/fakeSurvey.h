// A machine of the test's own making for the port survey: the serial
// devices present, who holds them and what the session may open.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/portSurvey.h"

struct FakeSurvey {
    std::vector<platform::SerialPortInfo> devices;  // present, in this order
    std::vector<std::string> alsoPresent;           // other paths with a device behind them
    std::vector<std::string> noDevice;              // paths that are there, but no device (a FIFO, a folder)
    platform::HolderScan scan;                      // for every path asked about
    platform::DeviceAccess access;                  // for every path asked about
    std::vector<std::string> asked;                 // paths given to holders() and access()

    platform::PortSurvey survey{
        [this] { return devices; },
        [this](const std::string& path) {
            for (const platform::SerialPortInfo& d : devices)
                if (d.path == path || std::find(d.byIdNames.begin(), d.byIdNames.end(), path) != d.byIdNames.end())
                    return true;
            return std::find(alsoPresent.begin(), alsoPresent.end(), path) != alsoPresent.end();
        },
        [this](const std::string& path) {
            asked.push_back(path);
            return scan;
        },
        [this](const std::string& path) {
            asked.push_back(path);
            return access;
        },
        [this](const std::string& path) {
            return std::find(noDevice.begin(), noDevice.end(), path) == noDevice.end() && !survey.exists(path);
        },
    };

    FakeSurvey() = default;
    FakeSurvey(const FakeSurvey&) = delete;  // the functions point at this one
    FakeSurvey& operator=(const FakeSurvey&) = delete;
};
