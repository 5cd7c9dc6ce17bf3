#include "cli/report.h"

#include <cstdio>

#include "cli/exitStatus.h"

namespace cli {

namespace {

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

}  // namespace

std::string reportLine(const UnitReport& r) {
    std::string s = "{";
    s += "\"unit\":" + std::to_string(r.unit);
    s += ",\"result\":" + jsonString(r.result);
    s += ",\"error_code\":" + std::to_string(r.errorCode);
    s += ",\"error_name\":" + jsonString(errorName(r.errorCode));
    s += ",\"exit_status\":" + std::to_string(r.exitStatus);
    s += ",\"port\":" + std::to_string(r.port);
    s += ",\"device\":" + jsonString(r.device);
    s += ",\"start\":" + jsonString(r.start);
    s += ",\"end\":" + jsonString(r.end);
    s += ",\"bytes_sent\":" + std::to_string(r.bytesSent);
    s += ",\"blocks\":" + std::to_string(r.blocks);
    s += ",\"duration_ms\":" + std::to_string(r.durationMs);
    if (!r.portName.empty()) {
        s += ",\"port_name\":" + jsonString(r.portName);
        s += ",\"round\":" + std::to_string(r.round);
    }
    return s + "}";
}

}  // namespace cli
