// A whole write of the built-in image into the simulated radio at 38400
// baud, in virtual time, driven two ways: heartbeat:1 as the programs drive
// the engine (a heartbeat sleeps as the engine's need says, the link's pump
// timer on a RunLoop is part of its limit), heartbeat:0 with a 1 ms timer
// on the RunLoop calling step(), the former rhythm.
//
// Figures per write (virtual milliseconds unless named otherwise):
//   write_ms    from entering state 9 to entering state 39
//   floor_ms    wire time of every byte sent and received (10 bits a byte)
//               plus the fixed pauses: two 100 ms drains, the 100 ms before
//               the rate switch and the 1000 ms before the first block
//   ratio       write_ms / floor_ms
//   steps       engine steps from state 9 to state 39
//   step_ns     real CPU time of one step, the simulated radio's share of
//               the calls it makes included
//   gap_*       where the time above the floor goes: per reply the wait for
//               the next step (the simulated radio answers on whole ticks
//               of the clock, so about half a millisecond a reply either
//               way), and the pump's wait for the second frame of a block
//               that needs two
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "platform/heartbeat.h"
#include "platform/tick.h"
#include "platform/timer.h"
#include "seq/engine.h"
#include "sim/radio.h"

namespace {

double cpuNowNs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

struct WriteFigures {
    double writeMs = 0;
    double floorMs = 0;
    double wireToRadioMs = 0;
    double wireFromRadioMs = 0;
    std::uint64_t steps = 0;
    double stepCpuNs = 0;
    std::uint32_t blocks = 0;
    std::uint32_t twoFrameBlocks = 0;
    double pumpGapMs = 0;
    bool ok = false;
};

constexpr double kFixedPausesMs = 100 + 100 + 100 + 1000;

// `paced`: a heartbeat sleeps as the engine's need says (the programs);
// else a 1 ms timer steps it (the former rhythm).
WriteFigures oneWrite(bool paced) {
    platform::ManualClock clock(1000);
    platform::ScopedClock use(clock);
    platform::RunLoop loop;
    sim::Radio radio;
    WriteFigures f;
    {
        seq::Engine engine(builtInImage(), &loop);
        engine.link().setPortOpener([&](std::int32_t) { return PortTarget{radio.connect(), "sim"}; });
        platform::Timer ticker(&loop);
        platform::Heartbeat heart;
        std::uint32_t t9 = 0, t39 = 0;
        bool inWrite = false;
        double cpu = 0;
        std::int32_t error = 0;
        auto tick = [&] {
            const std::int32_t s0 = engine.state();
            const double c0 = cpuNowNs();
            const std::int32_t e = engine.step();
            cpu += cpuNowNs() - c0;
            if (e) error = e;
            if (inWrite) ++f.steps;
            if (s0 == 8 && engine.state() == 9) {
                t9 = platform::tickCount();
                inWrite = true;
                cpu = 0;
            }
            if (s0 == 38 && engine.state() == 39) {
                t39 = platform::tickCount();
                inWrite = false;
            }
        };
        auto runUntil = [&](const std::function<bool()>& done) {
            if (!paced) return loop.runUntil(done, 600000);
            for (int beats = 0; beats < 10000000 && !done(); ++beats) {
                heart.beat(engine.tickNeed(), loop.nextDueIn());
                loop.runDue();
                tick();
            }
            return done();
        };
        if (!paced) {
            ticker.setOnTimer(tick);
            ticker.set(true, 1);
        }
        runUntil([&] { return engine.state() == 7; });
        engine.start();
        runUntil([&] { return engine.state() == 9; });
        runUntil([&] { return engine.state() == 7 || error != 0; });
        f.writeMs = t39 - t9;
        f.stepCpuNs = f.steps ? cpu / static_cast<double>(f.steps) : 0;
        f.ok = error == 0 && t39 != 0 && radio.violations().empty();
    }
    const auto units = radio.units();
    if (!units.empty()) {
        f.wireToRadioMs = units[0].wireMsToRadio;
        f.wireFromRadioMs = units[0].wireMsFromRadio;
        f.blocks = units[0].blocks;
        f.ok = f.ok && units[0].completed;
    }
    // The second frame of a block waits for the pump timer: its gap is the
    // time between the two frames' ends less its own wire time.
    const auto& tl = radio.timeline();
    for (std::size_t i = 0; i < tl.size(); ++i) {
        if (tl[i].kind != sim::EventKind::Frame || tl[i].text.find(", 220 bytes") == std::string::npos) continue;
        ++f.twoFrameBlocks;
        for (std::size_t j = i + 1; j < tl.size(); ++j) {
            if (tl[j].kind != sim::EventKind::Frame) continue;
            const auto comma = tl[j].text.find(", ");
            const double chunk = comma == std::string::npos ? 0 : std::stod(tl[j].text.substr(comma + 2));
            const double wireMs = (chunk + 11) * 10 * 1000 / 38400;
            f.pumpGapMs += static_cast<double>(tl[j].timeUs - tl[i].timeUs) / 1000 - wireMs;
            break;
        }
    }
    f.floorMs = f.wireToRadioMs + f.wireFromRadioMs + kFixedPausesMs;
    return f;
}

void BM_WriteBuiltInImage(benchmark::State& state) {
    WriteFigures f;
    for (auto _ : state) {
        f = oneWrite(state.range(0) != 0);
        if (!f.ok) state.SkipWithError("the write did not complete");
    }
    state.counters["write_ms"] = f.writeMs;
    state.counters["floor_ms"] = f.floorMs;
    state.counters["wire_to_radio_ms"] = f.wireToRadioMs;
    state.counters["wire_from_radio_ms"] = f.wireFromRadioMs;
    state.counters["ratio"] = f.floorMs > 0 ? f.writeMs / f.floorMs : 0;
    state.counters["steps"] = static_cast<double>(f.steps);
    state.counters["step_ns"] = f.stepCpuNs;
    state.counters["blocks"] = f.blocks;
    state.counters["two_frame_blocks"] = f.twoFrameBlocks;
    state.counters["over_floor_ms"] = f.writeMs - f.floorMs;
    state.counters["gap_pump_ms"] = f.pumpGapMs;
    // What is left: replies waiting for the next step, and the states that
    // take one step each without sending.
    state.counters["gap_steps_ms"] = f.writeMs - f.floorMs - f.pumpGapMs;
}
// 0: stepped every 1 ms; 1: paced by the heartbeat.
BENCHMARK(BM_WriteBuiltInImage)->ArgName("heartbeat")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
