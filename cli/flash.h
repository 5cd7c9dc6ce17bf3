// The command-line writer as a library function: runFlash() does what the
// program does, with every tie to the outside world (streams, terminal,
// standard input, the loop, the stop signal, the settings file) passed in,
// so tests run whole writes in virtual time.
//
// A run of one port is a gang of one (cli/run.h): the same loop, with the
// display of one port, whose lines are those the window shows.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "cli/options.h"
#include "link/portOpener.h"
#include "platform/adapterLatency.h"
#include "platform/heartbeat.h"
#include "platform/portSurvey.h"
#include "platform/serialDevice.h"
#include "platform/timer.h"
#include "shell/meteredDevice.h"
#include "seq/storedImage.h"
#include "shell/portArrival.h"
#include "shell/unitReport.h"

namespace seq {
class Engine;
}

namespace cli {

using shell::DeviceMeter;
using shell::MeteredDevice;

// Set by the stop handler, read by the loop: the first request cancels, a
// second one only hurries the end. Lock-free atomics, because the handler is
// a signal handler on POSIX and another thread on Windows.
struct StopRequest {
    std::atomic<int> signal{0};  // the first stop request's signal number
    std::atomic<int> count{0};   // how many have arrived
    // Woken by each request, so a sleeping run sees it at once.
    std::atomic<platform::Heartbeat*> heartbeat{nullptr};
};
static_assert(std::atomic<int>::is_always_lock_free);

// Async-signal-safe: what a handler for `signo` does (note it, wake the
// run's heartbeat).
void noteStop(StopRequest& stop, int signo);

enum class InputEvent { Nothing, Line, Ended };

// What the run shows a test after every tick.
struct RunView {
    const seq::Engine& engine;
    const DeviceMeter& meter;
    std::int32_t unit;  // unit number being written or waited for, from 1
    StopRequest* stop;  // null when the run has none
};

inline constexpr std::uint32_t kNoRunLimit = 0xFFFFFFFFu;

struct FlashIo {
    std::ostream* out = nullptr;  // the log and the progress
    std::ostream* err = nullptr;  // messages
    bool outIsTerminal = false;   // redraw a progress bar in place
    bool terminalControls = true;  // the terminal erases with "ESC [ K"; else blanks do
    // Draw on a thread of the run's own, so a held terminal never holds the
    // engine (the program); false: at once, on the run's thread (tests).
    bool outputThread = false;
    int terminalWidth = 80;
    // Non-blocking look at standard input; empty: no input at all.
    std::function<InputEvent()> pollInput;
    // What the heartbeat waits on while the run waits for Enter (standard
    // input); without one, pollInput is asked every minimum tick.
    platform::NativeHandle inputHandle = platform::kNoHandle;
    // Sleeps between ticks; null: one of the run's own.
    platform::Heartbeat* heartbeat = nullptr;
    // Drops input typed before a prompt, so a stale Enter starts nothing.
    std::function<void()> discardInput;
    platform::RunLoop* loop = nullptr;  // null: platform::mainLoop()
    StopRequest* stop = nullptr;        // null: no stop signals
    // The window's settings file: the default port and the [Ports] mapping.
    std::string settingsPath;
    // What the machine holds, for the explanation of a failed open; null:
    // the system's own survey.
    const platform::PortSurvey* portSurvey = nullptr;
    // Watches for devices to come (--wait-for-port); empty: the system's
    // own watch.
    shell::DeviceWatchMaker deviceWatch;
    // Makes the simulated radio for each unit; empty: the built-in simulator
    // with the --simulate fault rows.
    DeviceMaker simulatedRadio;
    // Tests: the image state 2 loads, in place of the built-in one.
    const StoredImage* image = nullptr;
    // Wraps every device the run opens (benchmarks time the exchange);
    // empty: none.
    std::function<std::unique_ptr<platform::SerialDevice>(std::unique_ptr<platform::SerialDevice>)> decorateDevice;
    // The latency timer of the adapter at a device path, for the advice at
    // a unit's end; empty: the system's (platform::adapterLatency).
    std::function<platform::AdapterLatency(const std::string& devicePath)> adapterLatency;
    // ISO 8601 UTC time for the report; empty: the system's wall clock.
    std::function<std::string()> wallClock;
    // The station record's folder (shell/stationRecord.h): every unit's
    // line, unless --report names a file, and a failed unit's record;
    // empty: none (the program gives the user's, tests a folder of their own).
    std::string stationDirectory;
    // What wrote the units, for their lines; unset: the system's (the host
    // name) with this program's version.
    std::optional<shell::Provenance> provenance;
    // Tests: after every tick.
    std::function<void(RunView&)> onTick;
    // Gives up after this long on the clock (tests bound their runs);
    // kNoRunLimit: never.
    std::uint32_t maxRunMs = kNoRunLimit;
    // Out: the log's whole text when the run ended, and the meter.
    std::string* finalLog = nullptr;
    DeviceMeter* finalMeter = nullptr;
};

// Runs the writer; returns the exit status (see exitStatus.h).
int runFlash(const Options& options, FlashIo& io);

// The default port: ComPort in [Global] of `settingsPath` when it is a
// number 1..256, else 1; `problem`, when given, says what was wrong with a
// value that could not be used.
std::int32_t defaultPort(const std::string& settingsPath, std::string* problem = nullptr);

}  // namespace cli
