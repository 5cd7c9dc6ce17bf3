#include "shell/unitReport.h"

#include <algorithm>
#include <cstdio>

#include "json/writer.h"
#include "platform/hostName.h"
#include "platform/serialDevice.h"
#include "seq/engine.h"
#include "shell/latencyAdvice.h"
#include "seq/states.h"
#include "shell/statusDisplay.h"

namespace shell {

namespace {

template <typename T>
void optionalNumber(json::Object& o, const char* name, const std::optional<T>& v) {
    if (v)
        o.field(name, static_cast<std::int64_t>(*v));
    else
        o.null(name);
}

}  // namespace

AdapterIdentity adapterIdentity(const std::string& devicePath, const std::vector<platform::SerialPortInfo>& ports) {
    AdapterIdentity id;
    if (devicePath.empty()) return id;
    for (const platform::SerialPortInfo& p : ports) {
        const bool named = p.path == devicePath ||
                           std::find(p.byIdNames.begin(), p.byIdNames.end(), devicePath) != p.byIdNames.end();
        if (!named) continue;
        id.usbId = p.usbId;
        id.serial = p.serial;
        id.product = platform::productName(p);
        break;
    }
    return id;
}

std::string imageSumText(std::uint16_t sum) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(sum));
    return text;
}

Provenance systemProvenance(const std::string& toolVersion, const std::string& program) {
    return {toolVersion, {}, platform::hostName(), program};
}

std::string reportLine(const UnitReport& r) {
    json::Object o;
    o.field("unit", r.unit)
        .field("result", r.result)
        .field("error_code", r.errorCode)
        .field("error_name", seq::errorName(r.errorCode));
    optionalNumber(o, "exit_status", r.exitStatus);
    o.field("port", r.port)
        .field("device", r.device)
        .field("start", r.start)
        .field("end", r.end)
        .field("bytes_sent", r.bytesSent)
        .field("blocks", r.blocks)
        .field("duration_ms", r.durationMs)
        .field("connect_attempts", r.connectAttempts);
    if (r.ackLatencyTenths)
        o.raw("ack_latency_ms", tenthsText(*r.ackLatencyTenths));
    else
        o.null("ack_latency_ms");
    o.textOrNull("cause", r.cause);
    optionalNumber(o, "state", r.state);
    o.textOrNull("state_name", r.stateName);
    optionalNumber(o, "expected_byte", r.expectedByte);
    optionalNumber(o, "received_byte", r.receivedByte);
    optionalNumber(o, "block_address", r.blockAddress);
    optionalNumber(o, "os_error", r.osError);
    o.textOrNull("os_reason", r.osReason);
    o.textOrNull("reason", r.reason);
    if (!r.portName.empty()) o.field("port_name", r.portName).field("round", r.round);
    if (!r.note.empty()) o.field("note", r.note);
    // What wrote the unit.
    o.field("schema", kReportSchema);
    o.textOrNull("tool_version", r.provenance.toolVersion);
    o.textOrNull("image_sum", r.provenance.imageSum);
    o.textOrNull("host", r.provenance.host);
    o.textOrNull("program", r.provenance.program);
    o.textOrNull("adapter_usb_id", r.adapter.usbId);
    o.textOrNull("adapter_serial", r.adapter.serial);
    o.textOrNull("adapter_product", r.adapter.product);
    return o.text();
}

std::string fillCause(UnitReport& r, const seq::Failure& failure, text::TextStore& text, std::int32_t code,
                      const char* cancelCause, std::int32_t cancelState) {
    std::string note = "END unit " + std::to_string(r.unit) + " " + r.result;
    if (code != seq::number(seq::Error::None)) {
        const seq::Failure& f = failure;
        r.cause = seq::causeName(f.cause);
        r.state = f.state;
        r.stateName = stateName(text, f.state);
        r.expectedByte = f.expected;
        r.receivedByte = f.received;
        r.blockAddress = f.blockAddress;
        if (!f.link.ok()) {
            if (f.link.osError != 0) r.osError = f.link.osError;
            r.osReason = platform::describeStatus(f.link);
        }
        r.reason = seq::describe(f, r.stateName);
        note += ": error " + std::to_string(code) + " " + seq::errorName(code) + ": " + r.reason;
    } else if (!r.note.empty() && !cancelCause) {
        note += ": " + r.note;
    } else if (cancelCause) {
        r.cause = cancelCause;
        r.state = cancelState;
        r.stateName = stateName(text, cancelState);
        r.reason = std::string(cancelCause) + " in state " + std::to_string(cancelState) + " (" + r.stateName + ")";
        note += ": " + r.reason;
    }
    return note;
}

}  // namespace shell
