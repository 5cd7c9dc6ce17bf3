// The radio's report for people and scripts: per unit figures, violations.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "json/writer.h"
#include "sim/radio.h"

namespace sim {

namespace {

// The text also goes into the JSON unquoted through raw(), so it must stay a valid number: pass
// finite values only. 1234.5 gives "1234.500".
std::string fixed(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

// digits is a minimum width padded with zeros, not a limit: hex(0x5, 2) gives "0x05", while
// hex(0x123, 2) gives "0x123".
std::string hex(unsigned v, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, v);
    return text;
}

// Bit i of identityAsked tells whether identity[i] was asked for. An index whose bit is clear
// prints as "--", which keeps it distinct from a real 00. With identityAsked 0xC and 0x12, 0x34 at
// indexes 2 and 3 the result is "-- -- 12 34".
std::string identityText(const UnitReport& u) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        if (i) s += ' ';
        s += (u.identityAsked & (1u << i)) ? hex(u.identity[static_cast<std::size_t>(i)], 2).substr(2) : "--";
    }
    return s;
}

// The host's reactions as count, median, 99th percentile and maximum (the
// nearest sample at or below each rank).
struct Reactions {
    std::size_t count = 0;
    std::uint32_t median = 0, p99 = 0, max = 0;
};

// Takes the samples by value because sorting reorders them; the unit's own list keeps its order.
Reactions reactions(std::vector<std::uint32_t> us) {
    Reactions r;
    r.count = us.size();
    // Must come before the ranks are taken: size() - 1 would wrap around on an empty list, and
    // back() needs an element.
    if (us.empty()) return r;
    std::sort(us.begin(), us.end());
    // The cast cuts the fraction off, so ranks round down. With 10 samples the median is index 4
    // (from 4.5) and p99 is index 8 (from 8.91), so in a small set p99 can lie below the maximum.
    auto at = [&us](double q) { return us[static_cast<std::size_t>(q * static_cast<double>(us.size() - 1))]; };
    r.median = at(0.5);
    r.p99 = at(0.99);
    r.max = us.back();
    return r;
}

}  // namespace

// The outer object and both arrays are put together by hand and json::Object supplies the entries.
// Times pass through raw() to stay numbers; sums are quoted strings because JSON has no
// hexadecimal numbers.
std::string reportJson(const Radio& radio) {
    std::string out = "{\n  \"units\": [";
    const auto units = radio.units();
    for (std::size_t i = 0; i < units.size(); ++i) {
        const UnitReport& u = units[i];
        json::Object o(json::Object::Style::Spaced);
        o.field("unit", u.number)
            .field("completed", u.completed)
            .field("ended", u.ended)
            .field("blocks", u.blocks)
            .field("bytes_to_radio", u.bytesToRadio)
            .field("bytes_from_radio", u.bytesFromRadio)
            .raw("wire_ms_to_radio", fixed(u.wireMsToRadio))
            .raw("wire_ms_from_radio", fixed(u.wireMsFromRadio))
            .raw("elapsed_ms", fixed(u.elapsedMs()))
            .field("violations", u.violations)
            .field("identity", identityText(u));
        // The key is written even without a host sum, as null, whereas host_reaction_us below is
        // left out entirely when there are no samples.
        if (u.hostSum)
            o.field("host_sum", hex(*u.hostSum, 4));
        else
            o.null("host_sum");
        o.field("flash_sum", hex(u.flashSum, 4));
        if (!u.hostReactionsUs.empty()) {
            const Reactions r = reactions(u.hostReactionsUs);
            o.raw("host_reaction_us", json::Object()
                                          .field("count", std::uint64_t{r.count})
                                          .field("median", r.median)
                                          .field("p99", r.p99)
                                          .field("max", r.max)
                                          .text());
        }
        // The comma goes in front of each entry but the first, so none trails the last one. An
        // empty array closes on its opening line.
        out += i ? ",\n    " : "\n    ";
        out += o.text();
    }
    out += units.empty() ? "],\n" : "\n  ],\n";
    out += "  \"violations\": [";
    const auto& vs = radio.violations();
    for (std::size_t i = 0; i < vs.size(); ++i) {
        const Violation& v = vs[i];
        out += i ? ",\n    " : "\n    ";
        out += json::Object(json::Object::Style::Spaced)
                   .raw("time_ms", fixed(static_cast<double>(v.timeUs) / 1000.0))
                   .field("unit", v.unit)
                   .field("phase", v.phase)
                   .field("what", v.what)
                   .text();
    }
    out += vs.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

std::string reportText(const Radio& radio) {
    std::string out;
    for (const UnitReport& u : radio.units()) {
        // completed is tested first and wins over ended. A unit with neither flag set was still
        // under way when the report was made.
        out += "unit " + std::to_string(u.number) + ": " +
               (u.completed ? "completed" : (u.ended ? "not completed" : "running")) + "\n";
        out += "  blocks " + std::to_string(u.blocks) + ", identity " + identityText(u) + ", flash sum " +
               hex(u.flashSum, 4) + (u.hostSum ? ", host sum " + hex(*u.hostSum, 4) : std::string()) + "\n";
        out += "  to radio " + std::to_string(u.bytesToRadio) + " bytes (" + fixed(u.wireMsToRadio) +
               " ms on the wire), from radio " + std::to_string(u.bytesFromRadio) + " bytes (" +
               fixed(u.wireMsFromRadio) + " ms)\n";
        out += "  elapsed " + fixed(u.elapsedMs()) + " ms, violations " + std::to_string(u.violations) + "\n";
        if (!u.hostReactionsUs.empty()) {
            const Reactions r = reactions(u.hostReactionsUs);
            out += "  host reaction to an acknowledgement: median " + std::to_string(r.median) + " us, p99 " +
                   std::to_string(r.p99) + " us, max " + std::to_string(r.max) + " us (" + std::to_string(r.count) +
                   ")\n";
        }
    }
    for (const Violation& v : radio.violations()) {
        out += "violation at " + fixed(static_cast<double>(v.timeUs) / 1000.0) + " ms, unit " +
               std::to_string(v.unit) + ", " + v.phase + ": " + v.what + "\n";
    }
    // Comes last, so it can follow violation lines when violations exist without a unit.
    if (radio.units().empty()) out += "no unit\n";
    return out;
}

}  // namespace sim
