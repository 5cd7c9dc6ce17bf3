// The simulated radio on a pseudo-terminal, for running the real writer (or
// anything that opens a tty) against it.
//
// PtyRadio owns the master side of a pseudo-terminal and publishes the slave
// under a path of the caller's choice as a symbolic link. A host opens the
// link like any serial port; the radio reads what it writes in real time and
// answers through the same Radio protocol core as the in-process device. A
// pseudo-terminal has no modem lines, so the Radio should be made with
// checkLines off: its loader listens from the moment a host opens, and
// starts over when the host sets the boot rate again before any reply
// (another connect attempt, whose reset the lines would have shown). The baud
// rate and line format the host set are read back from the terminal
// settings; with baud emulation the radio takes in the host's bytes and
// sends its replies at the wire time of that rate instead of at once.
//
// "vanish" closes the pseudo-terminal under the host and publishes a fresh
// one at the same path; "stuck" stops reading, so the host's writes pile up
// in the terminal's buffer. "busy" cannot refuse an open here.
//
// Being on a real clock, it also times the host: from writing each
// acknowledgement (0xFB) into the terminal to reading the host's next byte,
// which the unit's report keeps (Radio::noteHostReaction).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "sim/radio.h"

namespace sim {

class PtyRadio {
public:
    explicit PtyRadio(Radio& radio);
    ~PtyRadio();
    PtyRadio(const PtyRadio&) = delete;
    PtyRadio& operator=(const PtyRadio&) = delete;

    // Creates the pseudo-terminal and the link at `linkPath`. An existing
    // symbolic link there is replaced; any other file is left alone and
    // makes this fail. False with `error` on failure.
    bool start(const std::string& linkPath, std::string& error);
    // Closes the pseudo-terminal and removes the link if it is still ours.
    void stop();

    // One turn: waits at most `maxWaitMs` for the host, takes what it wrote
    // and sends the replies that are due. Returns early on a signal.
    void poll(int maxWaitMs);

    const std::string& slavePath() const { return slave_; }
    bool hostConnected() const { return connected_; }

private:
    struct Pending {
        std::uint8_t byte;
        std::uint64_t dueNs;
        std::uint32_t baud;
    };

    bool openPty(std::string& error);
    void onOpen(std::uint64_t t);
    void onClose(std::uint64_t t);
    void onBytes(const std::uint8_t* bytes, std::size_t n);
    void sendDue();
    std::uint32_t hostBaud() const;
    void readConfig(std::uint64_t t);

    Radio& radio_;
    int master_ = -1;
    std::string link_;
    std::string slave_;
    bool connected_ = false;
    bool stuck_ = false;
    bool configKnown_ = false;
    platform::PortConfig config_;
    std::uint64_t lastByteNs_ = 0;
    std::uint64_t lineFreeNs_ = 0;
    std::deque<Pending> pending_;
    std::optional<std::chrono::steady_clock::time_point> ackWrittenAt_;
};

}  // namespace sim
