#include "cli/report.h"

#include "cli/exitStatus.h"
#include "json/writer.h"

namespace cli {

namespace {

template <typename T>
void optionalNumber(json::Object& o, const char* name, const std::optional<T>& v) {
    if (v)
        o.field(name, static_cast<std::int64_t>(*v));
    else
        o.null(name);
}

void optionalText(json::Object& o, const char* name, const std::string& v) {
    if (v.empty())
        o.null(name);
    else
        o.field(name, v);
}

}  // namespace

std::string reportLine(const UnitReport& r) {
    json::Object o;
    o.field("unit", r.unit)
        .field("result", r.result)
        .field("error_code", r.errorCode)
        .field("error_name", errorName(r.errorCode))
        .field("exit_status", r.exitStatus)
        .field("port", r.port)
        .field("device", r.device)
        .field("start", r.start)
        .field("end", r.end)
        .field("bytes_sent", r.bytesSent)
        .field("blocks", r.blocks)
        .field("duration_ms", r.durationMs);
    optionalText(o, "cause", r.cause);
    optionalNumber(o, "state", r.state);
    optionalText(o, "state_name", r.stateName);
    optionalNumber(o, "expected_byte", r.expectedByte);
    optionalNumber(o, "received_byte", r.receivedByte);
    optionalNumber(o, "block_address", r.blockAddress);
    optionalNumber(o, "os_error", r.osError);
    optionalText(o, "os_reason", r.osReason);
    optionalText(o, "reason", r.reason);
    return o.text();
}

}  // namespace cli
