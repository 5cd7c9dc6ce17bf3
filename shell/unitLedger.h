// A window's account of its units, for the station record: when each unit
// began, what its device carried (the meter) and said (the recorder), and,
// at its outcome, its report line and, for a failure, its record. One per
// writer, used on the thread that ticks that writer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/portSurvey.h"
#include "shell/meteredDevice.h"
#include "shell/ports.h"
#include "shell/unitReport.h"

namespace text {
class TextStore;
}

namespace shell {

class StationRecord;
class UnitRecorder;
class Writer;

class UnitLedger {
public:
    struct Setup {
        StationRecord* station = nullptr;  // null: the ledger keeps nothing
        Provenance provenance;
        const platform::PortSurvey* survey = nullptr;  // the adapter's identity; null: the system's
        std::function<std::string()> wallClock;        // empty: the system's
        std::string portLabel;                         // "COM3", for the failure record's name
        // A gang's: the port's name and round go into the line.
        bool gang = false;
    };
    explicit UnitLedger(Setup setup);
    ~UnitLedger();
    UnitLedger(const UnitLedger&) = delete;
    UnitLedger& operator=(const UnitLedger&) = delete;

    bool active() const { return setup_.station != nullptr; }
    // `opener` with the meter and the recorder around every device it gives.
    PortOpener equip(PortOpener opener);
    // A unit starts on `writer` (OK pressed), in gang round `round`.
    void begin(const Writer& writer, std::int32_t round = 0);
    bool running() const { return running_; }
    // Said about the unit beside its exchange (a failed open's paragraph).
    void explained(const std::vector<std::string>& lines);
    // The running unit's outcome: `result` "written", "failed" or
    // "cancelled" (`cancelCause` "operator", "signal"). Its line goes to the
    // station record; a failure's exchange to its record, whose path comes
    // back (empty: none). Nothing when no unit runs.
    std::string end(const Writer& writer, text::TextStore& text, const char* result, std::int32_t code,
                    const char* cancelCause = nullptr, std::int32_t cancelState = 0);

private:
    Setup setup_;
    DeviceMeter meter_;
    std::shared_ptr<UnitRecorder> recorder_;
    bool running_ = false;
    std::int32_t round_ = 0;
    std::uint32_t startTick_ = 0;
    std::string startWall_;
    std::uint64_t startBytes_ = 0;
    std::vector<std::string> notes_;
    std::int32_t unitsEnded_ = 0;
};

}  // namespace shell
