#include "shell/unitLedger.h"

#include "platform/tick.h"
#include "seq/engine.h"
#include "seq/states.h"
#include "shell/latencyAdvice.h"
#include "shell/stationRecord.h"
#include "shell/unitRecorder.h"
#include "shell/wallClock.h"
#include "shell/writer.h"

namespace shell {

UnitLedger::UnitLedger(Setup setup) : setup_(std::move(setup)) {
    if (setup_.station) recorder_ = std::make_shared<UnitRecorder>();
}

UnitLedger::~UnitLedger() = default;

PortOpener UnitLedger::equip(PortOpener opener) {
    if (!opener) return opener;
    return [this, opener = std::move(opener)](std::int32_t port) {
        PortTarget t = opener(port);
        if (t.device) t.device = std::make_unique<MeteredDevice>(std::move(t.device), meter_);
        if (t.device && recorder_) t.device = recordedDevice(std::move(t.device), recorder_);
        return t;
    };
}

void UnitLedger::begin(const Writer&, std::int32_t round) {
    running_ = true;
    round_ = round;
    startTick_ = platform::tickCount();
    startWall_ = setup_.wallClock ? setup_.wallClock() : wallClockNow();
    startBytes_ = meter_.bytesWritten;
    meter_.ackDelaysTenths.clear();
    notes_.clear();
}

void UnitLedger::explained(const std::vector<std::string>& lines) {
    if (running_) notes_.insert(notes_.end(), lines.begin(), lines.end());
}

UnitLedger::Ended UnitLedger::end(const Writer& w, text::TextStore& text, const char* result, std::int32_t code,
                            const char* cancelCause, std::int32_t cancelState) {
    if (!running_) return {};
    running_ = false;
    Ended ended;
    ++unitsEnded_;
    UnitReport r;
    r.unit = unitsEnded_;
    r.result = result;
    r.errorCode = code;
    r.port = w.portNumber();
    r.device = w.devicePath();
    r.start = startWall_;
    r.end = setup_.wallClock ? setup_.wallClock() : wallClockNow();
    r.bytesSent = meter_.bytesWritten - startBytes_;
    r.blocks = w.blocksAcked();
    r.durationMs = platform::tickCount() - startTick_;
    r.connectAttempts = w.connectAttempts();
    r.ackLatencyTenths = median(meter_.ackDelaysTenths);
    if (setup_.gang) {
        r.portName = setup_.portLabel;
        r.round = round_;
    }
    if (code == seq::number(seq::Error::None) && !cancelCause && w.lateFailure().cause != seq::Cause::None)
        r.note = kGoneInReleaseNote;
    const std::string endNote = fillCause(r, w.failure(), text, code, cancelCause, cancelState);
    // Once per run: a bench of slow units is not flooded. The adapter's
    // timer is read only for a unit that is late.
    if (!slowNoted_ && r.ackLatencyTenths && *r.ackLatencyTenths / 10 > kAckLatencyMarginMs) {
        const platform::AdapterLatency found =
            setup_.adapterLatency ? setup_.adapterLatency(r.device) : platform::adapterLatency(r.device);
        ended.advice = latencyAdvice(meter_.ackDelaysTenths, r.durationMs, found, r.device);
        slowNoted_ = !ended.advice.empty();
    }
    if (setup_.provenance.imageSum.empty())
        setup_.provenance.imageSum = imageSumText(w.engine().image().sum(seq::kSumFirstAddress, seq::kSumLastAddress));
    r.provenance = setup_.provenance;
    if (!setup_.station) return ended;
    // The adapter is looked up on the record's thread: listing the ports
    // would hold every other port of a gang.
    const platform::PortSurvey* survey = setup_.survey ? setup_.survey : &platform::systemPortSurvey();
    if (code == seq::number(seq::Error::None)) {
        setup_.station->unit(std::move(r), survey);
        return ended;
    }
    const std::string label = setup_.portLabel.empty() ? "COM" + std::to_string(r.port) : setup_.portLabel;
    StationRecord::Failure failure{failureFileName(r.end, label, seq::errorName(code)), recorder_->text(), notes_, endNote};
    ended.record = setup_.station->unit(std::move(r), survey, std::move(failure));
    return ended;
}

}  // namespace shell
