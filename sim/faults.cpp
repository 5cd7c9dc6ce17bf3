/*
 * Turns a comma separated fault text into rows and rows back into text. parseFaults cuts the text
 * at the commas and parseRow checks each piece, taking step names and most kind names, with their
 * limits, from two tables. Faults::text and stepName read the same tables the other way. Parsing
 * is all or nothing: the caller's rows change only when the whole text is good, otherwise the
 * error quotes the row that failed.
 */
#include "sim/faults.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace sim {

namespace {

struct StepInfo {
    Step step;
    const char* name;
    std::uint32_t maxIndex;  // 0: unbounded
    bool hasRequest;         // vanish and stuck hang on the host's request
};

// The step names are also written out by hand in parseRow's "unknown step" message, so a new step
// has to be added there too, and the array size raised.
constexpr std::array<StepInfo, 10> kSteps{{
    {Step::Boot, "boot", 2, true},
    {Step::Sync, "sync", 1, true},
    {Step::Start, "start", 1, true},
    {Step::Bitrate, "bitrate", 2, true},
    {Step::Identity, "identity", 4, true},
    {Step::Accept, "accept", 1, true},
    {Step::Ready, "ready", 1, false},
    {Step::Block, "block", 0, true},
    {Step::Sum, "sum", 1, true},
    {Step::Release, "release", 1, true},
}};

struct KindInfo {
    FaultKind kind;
    const char* name;
    // None refuses an "=" part, Required insists on one, Optional takes the row either way. A
    // value that is given may go up to and including maxValue.
    enum class Value : std::uint8_t { None, Required, Optional } value;
    std::uint32_t maxValue;
};

// Only kinds of the form KIND@STEP stand here. Busy, Instant, ProgramDelay, Unseated and LineFail
// have branches of their own in parseRow and in Faults::text.
constexpr std::array<KindInfo, 6> kKinds{{
    {FaultKind::Silent, "silent", KindInfo::Value::None, 0},
    {FaultKind::Reply, "reply", KindInfo::Value::Required, 0xFF},
    {FaultKind::Stray, "stray", KindInfo::Value::Required, 4096},
    {FaultKind::Delay, "delay", KindInfo::Value::Required, 600000},
    {FaultKind::Vanish, "vanish", KindInfo::Value::None, 0},
    {FaultKind::Stuck, "stuck", KindInfo::Value::Optional, 1u << 20},
}};

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Decimal or 0x-hex, the whole text, no sign.
bool parseNumber(std::string_view s, std::uint32_t& out) {
    int base = 10;
    // A bare "0x" is too short to count as hex; it stays decimal and fails at the "x".
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    // Ten digits at most, even in hex, stay below 2^40, so v cannot overflow before the range
    // check after the loop. Leading zeros count towards the ten.
    if (s.empty() || s.size() > 10) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    }
    if (v > 0xFFFFFFFFu) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

// "NAME[:N]" -> name and index (0 when absent).
bool splitIndex(std::string_view s, std::string_view& name, std::uint32_t& index, std::string& error) {
    const auto colon = s.find(':');
    name = s.substr(0, colon);
    index = 0;
    if (colon == std::string_view::npos) return true;
    // "block:3" gives the name "block" and index 3. "block:0" is refused because 0 already stands
    // for no index given.
    if (!parseNumber(s.substr(colon + 1), index) || index == 0) {
        error = "occurrence after ':' must be a number from 1";
        return false;
    }
    return true;
}

bool parseRow(std::string_view row, Fault& f, std::string& error) {
    // Compared before the "=" is cut off, so "busy=1" does not match here and ends at the
    // "expected KIND@STEP" error.
    if (row == "busy") {
        f.kind = FaultKind::Busy;
        return true;
    }
    if (row == "instant") {
        f.kind = FaultKind::Instant;
        return true;
    }
    std::string_view value;
    bool hasValue = false;
    // The value comes off first, so the index parser never sees it: "reply@boot:2=0x15" leaves
    // "reply@boot:2" and the value "0x15".
    if (const auto eq = row.find('='); eq != std::string_view::npos) {
        value = row.substr(eq + 1);
        row = row.substr(0, eq);
        hasValue = true;
    }
    if (row == "program-delay") {
        f.kind = FaultKind::ProgramDelay;
        if (!hasValue || !parseNumber(value, f.value) || f.value > 600000) {
            error = "program-delay needs milliseconds, e.g. program-delay=20";
            return false;
        }
        f.hasValue = true;
        return true;
    }
    if (row == "unseated") {
        f.kind = FaultKind::Unseated;
        // Zero is refused here, while program-delay=0 is accepted.
        if (!hasValue || !parseNumber(value, f.value) || f.value == 0 || f.value > 1000000) {
            error = "unseated needs the boot sequences that get no answer, e.g. unseated=2";
            return false;
        }
        f.hasValue = true;
        return true;
    }
    const auto at = row.find('@');
    if (at == std::string_view::npos) {
        error = "expected KIND@STEP, busy, instant, program-delay=MS or unseated=N";
        return false;
    }
    const std::string_view kind = row.substr(0, at);
    std::string_view target;
    if (!splitIndex(row.substr(at + 1), target, f.index, error)) return false;

    // Its target is a line and not a step, so it is settled before the table lookups, and its
    // index has no upper limit from kSteps.
    if (kind == "line-fail") {
        f.kind = FaultKind::LineFail;
        if (target == "rts") f.line = Line::Rts;
        else if (target == "dtr") f.line = Line::Dtr;
        else {
            error = "line-fail takes rts or dtr";
            return false;
        }
        if (hasValue) {
            error = "line-fail takes no value";
            return false;
        }
        return true;
    }

    const KindInfo* k = nullptr;
    for (const auto& info : kKinds)
        if (kind == info.name) k = &info;
    if (!k) {
        error = "unknown fault '" + std::string(kind) + "'";
        return false;
    }
    const StepInfo* s = nullptr;
    for (const auto& info : kSteps)
        if (target == info.name) s = &info;
    if (!s) {
        error = "unknown step '" + std::string(target) +
                "' (boot, sync, start, bitrate, identity, accept, ready, block, sum, release)";
        return false;
    }
    // "boot:3" fails against the limit of 2; "block:3" passes, since a maxIndex of 0 sets no
    // limit.
    if (s->maxIndex != 0 && f.index > s->maxIndex) {
        error = std::string(s->name) + " has occurrences 1 to " + std::to_string(s->maxIndex);
        return false;
    }
    // The message names ready outright, which holds as long as that is the only step in kSteps
    // without a request.
    if ((k->kind == FaultKind::Vanish || k->kind == FaultKind::Stuck) && !s->hasRequest) {
        error = std::string(k->name) + " needs a step with a request of its own; ready has none";
        return false;
    }
    // The checks below can still fail and leave f half filled; parseFaults drops it in that case.
    f.kind = k->kind;
    f.step = s->step;
    if (hasValue && k->value == KindInfo::Value::None) {
        error = std::string(k->name) + " takes no value";
        return false;
    }
    if (!hasValue && k->value == KindInfo::Value::Required) {
        error = std::string(k->name) + " needs a value after '='";
        return false;
    }
    if (hasValue) {
        if (!parseNumber(value, f.value) || f.value > k->maxValue) {
            error = "bad value '" + std::string(value) + "' for " + k->name + " (0 to " +
                    std::to_string(k->maxValue) + ")";
            return false;
        }
        // Keeps "stuck@sum=0" apart from "stuck@sum": both have the value 0, but only the first is
        // written back with "=0".
        f.hasValue = true;
    }
    return true;
}

}  // namespace

const char* stepName(Step step) {
    for (const auto& info : kSteps)
        if (info.step == step) return info.name;
    // For a step without a row in kSteps; parseRow would not read this name back.
    return "?";
}

std::string Faults::text() const {
    std::string out;
    for (const Fault& f : rows) {
        if (!out.empty()) out += ',';
        switch (f.kind) {
            case FaultKind::Busy:
                out += "busy";
                // Goes on with the next row of the for loop; only the kinds that break out of the
                // switch reach the KIND@STEP part below.
                continue;
            case FaultKind::Instant:
                out += "instant";
                continue;
            case FaultKind::ProgramDelay:
                out += "program-delay=" + std::to_string(f.value);
                continue;
            case FaultKind::Unseated:
                out += "unseated=" + std::to_string(f.value);
                continue;
            case FaultKind::LineFail:
                out += f.line == Line::Rts ? "line-fail@rts" : "line-fail@dtr";
                if (f.index) out += ':' + std::to_string(f.index);
                continue;
            default:
                break;
        }
        for (const auto& k : kKinds)
            if (k.kind == f.kind) out += k.name;
        out += '@';
        out += stepName(f.step);
        if (f.index) out += ':' + std::to_string(f.index);
        // Numbers come out in decimal, so a row read as "reply@boot=0xFF" is written as
        // "reply@boot=255".
        if (f.hasValue) out += '=' + std::to_string(f.value);
    }
    return out;
}

bool parseFaults(const std::string& text, Faults& out, std::string& error) {
    Faults parsed;
    std::string_view rest = text;
    // A blank text means no faults and succeeds. Once there is a comma, an empty piece is an
    // error, so "busy," fails at its second row.
    if (trim(rest).empty()) {
        out = parsed;
        return true;
    }
    while (true) {
        const auto comma = rest.find(',');
        // Blanks are dropped only at the ends of a row; "reply @boot=1" keeps one in the kind and
        // is reported as unknown.
        const std::string_view row = trim(rest.substr(0, comma));
        Fault f;
        std::string why;
        if (row.empty()) {
            error = "empty fault row";
            return false;
        }
        if (!parseRow(row, f, why)) {
            error = "'" + std::string(row) + "': " + why;
            return false;
        }
        parsed.rows.push_back(f);
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    // Reached only when no row has failed, so a caller's earlier faults survive a bad text.
    out = std::move(parsed);
    return true;
}

}  // namespace sim
