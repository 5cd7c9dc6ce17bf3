// One unit of one port as the run keeps it: from its start (the clock, the
// wall time, the bytes the meter has counted) through its blocks to its
// end, where it becomes what the unit leaves behind: its report line, its
// trace's END line and the advice on the adapter's latency timer. The run
// loop (cli/run.cpp) only says when a unit starts and how it ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/meteredDevice.h"
#include "cli/report.h"
#include "platform/adapterLatency.h"

namespace text {
class TextStore;
}

namespace shell {
class Writer;
}

namespace cli {

using shell::DeviceMeter;

// How a unit ended.
struct UnitOutcome {
    const char* result = "written";  // "written", "failed", "cancelled"
    std::int32_t code = 0;           // the engine's error, 0 for none
    int exitStatus = 0;
    const char* cancelCause = nullptr;  // "watchdog", "signal"; null unless cancelled
    std::int32_t cancelState = 0;       // the state a cancel stopped
};

// What an ended unit leaves behind.
struct UnitEnd {
    UnitReport report;       // its line, once the run has added a gang's fields
    std::string traceNote;   // "END ...", for after the last of its traffic
    std::vector<std::string> advice;  // on the adapter's latency timer; often none
};

class UnitRecord {
public:
    // A unit starts now (`tick`, `wall`): the meter's count so far is not
    // its, and its acknowledgement delays start anew.
    void begin(std::uint32_t tick, std::string wall, DeviceMeter& meter);
    // After a step of the block loop: `blocks` acknowledged so far.
    void blocksAcked(std::int32_t blocks, std::uint32_t tick);

    std::uint32_t startTick() const { return startTick_; }
    // When its first block was acknowledged; the rate is measured from it.
    const std::optional<std::uint32_t>& firstAck() const { return firstAck_; }

    // The unit numbered `unit` ended (`endWall`, `endTick`) as `outcome`
    // says, on `writer`'s port, with `meter`'s figures; `adapter` is what
    // was found of the adapter opened.
    UnitEnd close(std::int32_t unit, const UnitOutcome& outcome, const shell::Writer& writer, const DeviceMeter& meter,
                  text::TextStore& text, const platform::AdapterLatency& adapter, std::string endWall,
                  std::uint32_t endTick) const;

private:
    std::uint32_t startTick_ = 0;
    std::string startWall_;
    std::uint64_t startBytes_ = 0;
    std::optional<std::uint32_t> firstAck_;
    std::int32_t blocks_ = 0;
};

}  // namespace cli
