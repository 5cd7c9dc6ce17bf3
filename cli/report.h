// The --report file's failures; its line is the station record's
// (shell/unitReport.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "shell/unitReport.h"

namespace cli {

using shell::fillCause;
using shell::kGoneInReleaseNote;
using shell::reportLine;
using shell::UnitReport;

// The failed writes of a run's report and trace files. Each file's first
// failure is said (it names the file and the system's reason); the run then
// starts no further unit (or gang round), since what it writes could no
// longer be accounted for, and ends with exit status 1 unless its units'
// own outcome gives a worse one.
class OutputFailures {
public:
    explicit OutputFailures(std::function<void(const std::string&)> say) : say_(std::move(say)) {}
    // `file` tells the files apart; `why` is what is said.
    void failed(const std::string& file, const std::string& why) {
        if (files_.insert(file).second && say_) say_(why);
    }
    bool any() const { return !files_.empty(); }
    // The run's exit status once the failures are counted in.
    int exitStatus(int status) const;

private:
    std::function<void(const std::string&)> say_;
    std::set<std::string> files_;
};

}  // namespace cli
