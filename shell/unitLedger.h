// A window's account of its units: when each unit began, what its device
// carried (the meter) and said (the recorder, with a station record), and,
// at its outcome, the note on late acknowledgements and, with a station
// record, its report line and a failure's record. One per writer, used on
// the thread that ticks that writer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/adapterLatency.h"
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
        StationRecord* station = nullptr;  // null: no line and no record, only the note
        Provenance provenance;
        const platform::PortSurvey* survey = nullptr;  // the adapter's identity; null: the system's
        std::function<std::string()> wallClock;        // empty: the system's
        std::string portLabel;                         // "COM3", for the failure record's name
        // A gang's: the port's name and round go into the line.
        bool gang = false;
        // The latency timer of the adapter at a device path, for the note on
        // late acknowledgements; empty: the system's.
        std::function<platform::AdapterLatency(const std::string&)> adapterLatency;
    };
    // What an ended unit leaves for the log.
    struct Ended {
        std::string record;               // the failure record's path; empty: none
        std::vector<std::string> advice;  // on late acknowledgements, once per run
    };
    explicit UnitLedger(Setup setup);
    ~UnitLedger();
    UnitLedger(const UnitLedger&) = delete;
    UnitLedger& operator=(const UnitLedger&) = delete;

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
    // back. Nothing when no unit runs.
    Ended end(const Writer& writer, text::TextStore& text, const char* result, std::int32_t code,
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
    bool slowNoted_ = false;
};

}  // namespace shell
