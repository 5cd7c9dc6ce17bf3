// Faults the simulated radio can be told to show, one row each, written as a
// short text so that tests, the demo and the command line share them.
//
//   faults := row { "," row }          blanks around rows are ignored
//   row    := "busy"                    every open fails with Busy
//           | "instant"                 bytes cross at once instead of taking their
//                                       wire time at the baud rate (a whole write in
//                                       about 2 s instead of 40 s)
//           | "program-delay=" MS       each block acknowledgement comes MS later
//           | "unseated=" N             the radio answers nothing in its first N boot
//                                       sequences (not yet seated in the fixture); it
//                                       still checks what it hears
//           | "line-fail@" LINE [":" N] setting RTS or DTR fails (the N-th change
//                                       of that line in a unit; every change without N)
//           | KIND "@" STEP [":" N] ["=" VALUE]
//   KIND   := silent                    no reply from that step on
//           | reply   "=" BYTE          that reply byte replaced (0x05 or 5)
//           | stray   "=" COUNT         COUNT stray bytes (0xE5) before that reply
//           | delay   "=" MS            that reply MS later
//           | vanish                    the device is gone from the host's write of
//                                       that step's request on: writes come up short,
//                                       reads and counts fail
//           | stuck   ["=" BYTES]       from that write on the transmit queue stops
//                                       draining; it takes BYTES more (default: what
//                                       fits), a write that does not fit times out
//   STEP   := boot (1 = first boot command, 2 = second) | sync (00 -> 00)
//           | start ("ZARN" -> 55) | bitrate (1 = 00 -> 00, 2 = 55 -> AA)
//           | identity (1..4: 44, 43, 42, 41) | accept (02 -> 02) | ready (the AA after it)
//           | block (1 = the first block packet) | sum | release (the last frame)
//
// Without ":N" a row applies to every occurrence of the step (silent: from
// the first on). Examples: "silent@block:10", "reply@accept=0x05",
// "stray@sync=3", "delay@identity:2=800", "program-delay=20", "unseated=2",
// "vanish@block:100", "stuck@block:5", "line-fail@dtr:2", "busy".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

enum class Step : std::uint8_t { Boot, Sync, Start, Bitrate, Identity, Accept, Ready, Block, Sum, Release };

// "boot", "sync", ...
const char* stepName(Step step);

enum class FaultKind : std::uint8_t { Silent, Reply, Stray, Delay, Vanish, Stuck, LineFail, Busy, ProgramDelay, Instant, Unseated };

enum class Line : std::uint8_t { Rts, Dtr };

struct Fault {
    FaultKind kind = FaultKind::Silent;
    Step step = Step::Boot;
    Line line = Line::Rts;
    std::uint32_t index = 0;  // 1-based occurrence; 0 = every one
    std::uint32_t value = 0;  // byte, count, milliseconds or bytes, by kind
    bool hasValue = false;

    bool matches(Step s, std::uint32_t occurrence) const {
        return step == s && (index == 0 || index == occurrence);
    }
};

struct Faults {
    std::vector<Fault> rows;
    bool empty() const { return rows.empty(); }
    bool has(FaultKind kind) const {
        for (const Fault& f : rows)
            if (f.kind == kind) return true;
        return false;
    }
    // The value of the first row of `kind`; 0 when there is none.
    std::uint32_t valueOf(FaultKind kind) const {
        for (const Fault& f : rows)
            if (f.kind == kind) return f.value;
        return 0;
    }
    // The rows written back in the grammar above.
    std::string text() const;
};

// Parses `text` into `out` (replacing its rows). On an error returns false,
// leaves `out` unchanged and says what is wrong in `error`.
bool parseFaults(const std::string& text, Faults& out, std::string& error);

}  // namespace sim
