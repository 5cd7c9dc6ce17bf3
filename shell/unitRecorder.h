// The failure recorder's memory: the current unit's exchange in the
// trace's own form (link/traceDevice.h), kept in a bounded buffer so that
// a failed unit can leave a record without a --trace asked for before.
//
// A whole write's trace is some 2 MB; what explains a failure is how the
// unit began (open, lines, boot, handshake) and what came last. So the
// buffer keeps the first `headBytes` and the last `tailBytes`, with a line
// saying how much between them was left out. Written and read on the
// thread that steps the unit's writer; nothing in it waits or allocates
// once both parts are full.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/serialDevice.h"

namespace shell {

class UnitRecorder {
public:
    static constexpr std::size_t kHeadBytes = 16 * 1024;
    static constexpr std::size_t kTailBytes = 48 * 1024;

    explicit UnitRecorder(std::size_t headBytes = kHeadBytes, std::size_t tailBytes = kTailBytes);
    UnitRecorder(const UnitRecorder&) = delete;
    UnitRecorder& operator=(const UnitRecorder&) = delete;

    // Where the trace lines go.
    std::ostream& out() { return out_; }
    // A new unit: what was kept goes.
    void clear();
    // What is kept: the head, a line for what was left out, the tail from
    // its first whole line.
    std::string text() const;
    // Bytes seen since clear(), kept or not.
    std::size_t seen() const { return seen_; }

private:
    class Buffer final : public std::streambuf {
    public:
        explicit Buffer(UnitRecorder& r) : r_(r) {}

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* s, std::streamsize n) override;

    private:
        UnitRecorder& r_;
    };
    void put(const char* s, std::size_t n);

    const std::size_t headMax_, tailMax_;
    std::string head_;
    std::vector<char> tail_;  // a ring once full
    std::size_t tailNext_ = 0;
    bool tailFull_ = false;
    char lastEvicted_ = '\n';  // the byte just before the tail's oldest: a cut mid-line or not
    std::size_t seen_ = 0;
    Buffer buffer_{*this};
    std::ostream out_{&buffer_};
};

// `inner` with its exchange kept in `recorder`: each such device is a new
// unit's, so the recorder starts afresh, stamped from here.
std::unique_ptr<platform::SerialDevice> recordedDevice(std::unique_ptr<platform::SerialDevice> inner,
                                                       std::shared_ptr<UnitRecorder> recorder);

}  // namespace shell
