// The simulated radio: a strict stand-in for the KT-6143R's boot loader at
// the far end of the programming cable.
//
// How it works. `Radio` is the radio itself: the line sequence that puts it
// into its boot loader, the loader's protocol, its 256 KiB flash, the faults
// it was told to show and everything it saw. It has no thread and no clock
// of its own; a front end feeds it what arrives on the wire, with times, and
// takes its replies:
//   - connect() gives the in-process front end, a platform::SerialDevice that
//     models the cable: a driver transmit queue that drains at the configured
//     baud rate (10 bits a byte), the radio's replies taking their own wire
//     time back. It catches up lazily, in time order, on every call the host
//     makes, reading platform::tickCount(), so under a ManualClock a whole
//     write runs in virtual time and is deterministic.
//   - PtyRadio (sim/ptyRadio.h) plays the same radio on a pseudo-terminal.
//
// Strictness. Whatever the host does differently from the boot loader's
// protocol by one byte, one mode byte, one line step, one baud rate or one
// block becomes a Violation, and the radio falls silent for the rest of that
// unit, as a real loader that lost the thread would. A unit is one boot
// session: it begins when a host opens the link and ends when the radio is
// released into normal operation (RTS on, DTR off, RTS off) or the host
// closes; several writes in a row are several units, each with a fresh,
// all-0xFF flash unless told otherwise.
//
// Nothing here prints or throws; results are read back from the object.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/serialDevice.h"
#include "sim/faults.h"

namespace sim {

class SimDevice;

struct RadioOptions {
    // Reply to identity query 0x41 + i is identity[i].
    std::array<std::uint8_t, 4> identity{'6', '1', '4', '3'};
    Faults faults;
    // Bytes take their wire time (10 bits at the baud rate) in each
    // direction; off, they cross at once. Rate mismatches count either way.
    bool baudEmulation = true;
    // The loader starts only through the host's RTS/DTR sequence and checks
    // every line step. Off (a pseudo-terminal has no modem lines), the loader
    // listens from the moment the host opens, and again from the start when
    // the host goes back to the boot rate before any reply (another connect
    // attempt).
    bool checkLines = true;
    // Every unit starts with an all-0xFF flash; off, one radio keeps its
    // flash from unit to unit (a retry on the same radio). Either way the
    // loader erases the flash when it accepts the unit (0x02), before its
    // ready byte.
    bool freshFlashPerUnit = true;
    // The radio's turnaround before each reply.
    std::uint32_t replyDelayUs = 0;
};

struct Violation {
    std::uint64_t timeUs = 0;  // since the radio was created
    std::uint32_t unit = 0;    // 1-based
    std::string phase;         // the step the radio was in: "boot", "block:12", "lines", ...
    std::string what;
};

enum class EventKind : std::uint8_t {
    Open,       // host opened the link
    Close,      // host closed it
    Config,     // baud rate or line format changed
    Lines,      // RTS/DTR changed
    Loader,     // boot loader started, rate switched, radio restarted
    Frame,      // a relay frame arrived
    Request,    // a complete request of the host
    Reply,      // a byte the radio sent
    Violation,  // see Violation
    Fault,      // a configured fault took effect
    Unit,       // a unit began or ended
};

struct Event {
    std::uint64_t timeUs = 0;
    std::uint32_t unit = 0;  // 0 before the first unit
    EventKind kind = EventKind::Open;
    std::string text;
};

struct UnitReport {
    std::uint32_t number = 0;    // 1-based
    bool completed = false;      // sum accepted and the last frame received, no violation
    bool ended = false;          // released or closed
    std::uint32_t blocks = 0;    // block packets written into flash
    std::uint64_t bytesToRadio = 0;
    std::uint64_t bytesFromRadio = 0;
    double wireMsToRadio = 0;    // bytes x 10 / baud, summed
    double wireMsFromRadio = 0;
    std::uint64_t startUs = 0;
    std::uint64_t endUs = 0;     // last event while open
    double elapsedMs() const { return static_cast<double>(endUs - startUs) / 1000.0; }
    std::uint32_t violations = 0;
    std::array<std::uint8_t, 4> identity{};  // the identity bytes given out (query 0x41 + i)
    std::uint8_t identityAsked = 0;           // bit i: query 0x41 + i was answered
    std::optional<std::uint16_t> hostSum;     // what the sum packet said
    std::uint16_t flashSum = 0;               // sum of the flash when the unit ended (or now)
    // How fast the host answered each acknowledgement (0xFB): microseconds
    // from the radio putting it on the host's line to the host's next byte.
    // Only a front end on a real clock measures it (the pseudo-terminal).
    std::vector<std::uint32_t> hostReactionsUs;
};

// What a front end must do to the link itself for a fault.
struct LinkFault {
    enum class Kind : std::uint8_t { None, Vanish, Stuck } kind = Kind::None;
    std::optional<std::uint32_t> stuckBytes;  // bytes still taken once stuck; none: what fits
};

class Radio {
public:
    explicit Radio(RadioOptions options = {});
    ~Radio();
    Radio(const Radio&) = delete;
    Radio& operator=(const Radio&) = delete;

    // A serial device cabled to this radio. Its open() takes any path; only
    // one device can be open on the radio at a time (another open is Busy).
    // The radio must outlive every device it gave out.
    std::unique_ptr<platform::SerialDevice> connect();
    // Brings the open in-process device up to the current tick (bytes still
    // on the wire arrive). Harmless without one.
    void catchUp();

    const RadioOptions& options() const;
    // The flash of the current (or last) unit, 256 KiB.
    const std::vector<std::uint8_t>& flash() const;
    const std::vector<Violation>& violations() const;
    // Every unit so far, the running one last.
    std::vector<UnitReport> units() const;
    const std::vector<Event>& timeline() const;
    // Units that have ended.
    std::uint32_t endedUnits() const;

    // ---- The transport side, for front ends. Times are nanoseconds since
    // the radio was created, from nowNs(). ----

    std::uint64_t nowNs();
    // The first tick at which nowNs() reaches `ns` (now when it has already).
    std::uint32_t tickAt(std::uint64_t ns);
    // A host opened the link. False when a "busy" fault refuses it.
    bool hostOpen(std::uint64_t t);
    void hostClose(std::uint64_t t);
    // The host applies a configuration. Returns false (and changes nothing)
    // when a line-fail fault refuses a line change; `what` then names it.
    bool hostApply(const platform::PortConfig& config, std::uint64_t t, std::string& what);
    // One byte left the host at `hostBaud` and has fully arrived at `t`.
    void hostByte(std::uint8_t byte, std::uint32_t hostBaud, std::uint64_t t);
    // A reply the radio put on its line: sent from `sendNs` at `baud`.
    struct Reply {
        std::uint8_t byte;
        std::uint64_t sendNs;
        std::uint32_t baud;
    };
    bool takeReply(Reply& out);
    // The radio's current receive rate.
    std::uint32_t radioBaud() const;
    // Asked before a host write whose bytes start at a message boundary with
    // everything earlier already received: which link fault, if any, that
    // write's request sets off. Records the fault when it fires.
    LinkFault linkFaultFor(const std::uint8_t* bytes, std::size_t n, std::uint64_t t);
    // The radio is idle at a message boundary (linkFaultFor can classify).
    bool atMessageBoundary() const;
    // A front end's own note in the timeline.
    void note(EventKind kind, std::string text, std::uint64_t t);
    // A front end measured the host's answer to an acknowledgement.
    void noteHostReaction(std::uint32_t us);

    struct Impl;

private:
    friend class SimDevice;
    std::unique_ptr<Impl> d_;
    SimDevice* openDevice_ = nullptr;
};

// Deterministic garbage for a byte sent at one rate and received at another;
// never equal to the byte.
inline std::uint8_t garble(std::uint8_t b) { return static_cast<std::uint8_t>(b ^ 0xCA); }

// Nanoseconds one byte takes on the wire at `baud`.
inline std::uint64_t byteNs(std::uint32_t baud) {
    return baud == 0 ? 0 : (10ull * 1000000000ull + baud - 1) / baud;
}

// The report as JSON or as plain text lines.
std::string reportJson(const Radio& radio);
std::string reportText(const Radio& radio);

}  // namespace sim
