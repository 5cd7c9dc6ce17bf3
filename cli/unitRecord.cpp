#include "cli/unitRecord.h"

#include "shell/latencyAdvice.h"
#include "shell/writer.h"

namespace cli {

void UnitRecord::begin(std::uint32_t tick, std::string wall, DeviceMeter& meter) {
    startTick_ = tick;
    startWall_ = std::move(wall);
    startBytes_ = meter.bytesWritten;
    meter.ackDelaysTenths.clear();
    firstAck_.reset();
    blocks_ = 0;
}

void UnitRecord::blocksAcked(std::int32_t blocks, std::uint32_t tick) {
    blocks_ = blocks;
    if (!firstAck_ && blocks > 0) firstAck_ = tick;
}

UnitEnd UnitRecord::close(std::int32_t unit, const UnitOutcome& outcome, const shell::Writer& writer,
                          const DeviceMeter& meter, text::TextStore& text, const platform::AdapterLatency& adapter,
                          std::string endWall, std::uint32_t endTick) const {
    UnitEnd end;
    UnitReport& r = end.report;
    r.unit = unit;
    r.result = outcome.result;
    r.errorCode = outcome.code;
    r.exitStatus = outcome.exitStatus;
    r.port = writer.portNumber();
    r.device = writer.devicePath();
    r.start = startWall_;
    r.end = std::move(endWall);
    r.bytesSent = meter.bytesWritten - startBytes_;
    r.blocks = blocks_;
    r.durationMs = endTick - startTick_;
    r.connectAttempts = writer.connectAttempts();
    r.ackLatencyTenths = shell::median(meter.ackDelaysTenths);
    end.advice = shell::latencyAdvice(meter.ackDelaysTenths, r.durationMs, adapter, r.device);
    if (outcome.code == seq::number(seq::Error::None) && !outcome.cancelCause && writer.lateFailure())
        r.note = kGoneInReleaseNote;
    end.traceNote = fillCause(r, writer.failure(), text, outcome.code, outcome.cancelCause, outcome.cancelState);
    return end;
}

}  // namespace cli
