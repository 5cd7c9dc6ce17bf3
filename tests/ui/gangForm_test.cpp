// The window's gang form over a fake view, in virtual time: four simulated
// radios on one heartbeat, one of them falling silent at block 10 (its row
// fails, no box opens, the others finish at the very moment four sound
// radios do), the round's summary, each port's own unit counter, the title
// of the slowest port, the selected port's log, Enter and Esc, and a
// scripted run that ends when every port has shown a state.
#include <gtest/gtest.h>

#include <map>

#include "formFixture.h"
#include "sim/faults.h"
#include "sim/radio.h"
#include "platform/paths.h"
#include "shell/stationRecord.h"
#include "shell/writer.h"
#include "ui/gangForm.h"

namespace {

using formtest::BoxRecorder;
using formtest::TempDir;

class FakeGangView final : public ui::GangFormView {
public:
    std::vector<ui::GangRow> rows = std::vector<ui::GangRow>(8);
    std::string title = "KT-6143R";
    bool startEnabled = true, cancelEnabled = true;
    std::string log, summary;
    int logWrites = 0, rowWrites = 0, presentRequests = 0, quits = 0;
    int progressOnlyWrites = 0, wrongParts = 0;
    std::vector<bool> given;  // per row: setRow called once
    std::vector<ui::Shot> pictures;
    std::vector<std::string> summaryAtPicture;
    std::string summaryAtQuit;

    void setTitle(const std::string& t) override { title = t; }
    void enableButton(ui::FormButton b, bool on) override {
        (b == ui::FormButton::Start ? startEnabled : cancelEnabled) = on;
    }
    void setRow(std::size_t i, const ui::GangRow& r, unsigned parts) override {
        // Each part said to differ does, and nothing else differs.
        const ui::GangRow& was = rows.at(i);
        const bool label = r.label != was.label || r.device != was.device || r.port != was.port;
        const bool line = r.line != was.line || r.tone != was.tone;
        if (given.size() <= i) given.resize(i + 1);
        if (given[i]) {
            if (label != bool(parts & ui::kRowLabel) || (r.progress != was.progress) != bool(parts & ui::kRowProgress) ||
                line != bool(parts & ui::kRowLine))
                ++wrongParts;
        } else if (parts != ui::kRowAll) {
            ++wrongParts;
        }
        given[i] = true;
        rows.at(i) = r;
        ++rowWrites;
        if (parts == ui::kRowProgress) ++progressOnlyWrites;
    }
    void setLog(const std::string& t) override {
        log = t;
        ++logWrites;
    }
    void setSummary(const std::string& t) override { summary = t; }
    void requestPresent() override { ++presentRequests; }
    void quit() override {
        if (++quits == 1) summaryAtQuit = summary;
    }
    bool savePicture(const ui::Shot& s) override {
        pictures.push_back(s);
        summaryAtPicture.push_back(summary);
        return true;
    }
};

// The heartbeat's wait, in virtual time, with something that happens while
// it waits (a signal that arrives then), after which the wait ends woken.
class HookedBackend final : public platform::WaitBackend {
public:
    explicit HookedBackend(std::function<void()>& during) : during_(during) {}
    Result wait(std::span<const platform::NativeHandle>, std::optional<std::uint32_t>, bool) override {
        Result r;
        if (!during_) {
            r.timedOut = true;
            return r;
        }
        std::function<void()> now = std::move(during_);
        during_ = {};
        now();
        r.woken = true;
        return r;
    }
    void wake() override {}

private:
    std::function<void()>& during_;
};

struct GangRig {
    static constexpr char kMarker[] = "KT-6143R gang test";
    platform::ManualClock clock{1000};
    platform::ScopedClock scoped{clock};
    TempDir dir;
    shell::Environment env{kMarker, shell::Environment::Places{dir.file("kt6143r.INI"), dir.path()}};
    text::TextStore text;
    BoxRecorder boxes;
    std::vector<std::unique_ptr<sim::Radio>> radios;
    FakeGangView view;
    int stopSignal = 0;  // a stop request from outside, as the window program notes it
    std::unique_ptr<ui::GangForm> gang;

    // Radio i of `faults` (empty: a sound one) behind COM i+1.
    // With `traceFile`, each port traces into a file of its own beside it,
    // each open a new simulated radio with the first port's fault rows.
    explicit GangRig(const std::vector<std::string>& faults, const std::string& traceFile = {},
                     std::unique_ptr<platform::WaitBackend> backend = platform::makeSystemWaitBackend(),
                     shell::StationRecord* station = nullptr,
                     const std::function<void(ui::FormSetup&)>& adjust = {}) {
        text.attach(OvlLines, OvlLineCount);
        std::vector<std::int32_t> ports;
        for (std::size_t i = 0; i < faults.size(); ++i) {
            sim::RadioOptions o;
            std::string why;
            EXPECT_TRUE(sim::parseFaults(faults[i], o.faults, why)) << why;
            radios.push_back(std::make_unique<sim::Radio>(o));
            ports.push_back(static_cast<std::int32_t>(i + 1));
        }
        ui::FormSetup setup;
        setup.stopRequested = [this] { return stopSignal; };
        setup.portOpener = [this](std::int32_t port) {
            return PortTarget{radios.at(static_cast<std::size_t>(port - 1))->connect(), "sim"};
        };
        setup.portPlan.traceFile = traceFile;
        setup.portPlan.simulate = !traceFile.empty();
        if (!traceFile.empty() && !faults.empty()) setup.portPlan.faults = faults.front();
        setup.station = station;
        setup.provenance = {"1.0.0", "", "bench-4", "gang window"};
        if (adjust) adjust(setup);
        gang = std::make_unique<ui::GangForm>(view, env, text, ports, std::move(setup), std::move(backend));
        gang->present();
    }

    // Beats (each presented, as the window's thread would) until `done`.
    bool beatUntil(const std::function<bool()>& done, int maxBeats = 400000) {
        for (int i = 0; i < maxBeats; ++i) {
            if (done()) return true;
            gang->beat();
            gang->present();
        }
        return done();
    }
    bool allResting() {
        for (std::size_t i = 0; i < gang->size(); ++i)
            if (gang->engine(i).state() != seq::State::Ready || gang->rows()[i].line.empty()) return false;
        return true;
    }
    bool toReady() {
        return beatUntil([&] {
            for (std::size_t i = 0; i < gang->size(); ++i)
                if (gang->engine(i).state() != seq::State::Ready) return false;
            return view.startEnabled;
        });
    }
    // Writes one round; the virtual moment each port's row showed its result.
    std::vector<std::uint32_t> round() {
        std::vector<std::uint32_t> at(gang->size(), 0);
        gang->startClicked();
        const std::string before = view.summary;
        beatUntil([&] {
            for (std::size_t i = 0; i < gang->size(); ++i)
                if (at[i] == 0 && gang->rows()[i].tone != ui::GangRow::Tone::Plain) at[i] = platform::tickCount();
            return view.summary != before;
        });
        return at;
    }
};

}  // namespace

TEST(GangForm, FourRadiosOneFallingSilentAtBlock10AndTheOthersFinishAsIfAllWereSound) {
    GangRig sound({"", "", "", ""});
    ASSERT_TRUE(sound.toReady());
    const std::uint32_t soundStart = platform::tickCount();
    std::vector<std::uint32_t> soundAt = sound.round();

    GangRig f({"", "", "silent@block:10", ""});
    ASSERT_TRUE(f.toReady());
    EXPECT_EQ(f.view.rows[0].label, "COM1");
    EXPECT_EQ(f.view.rows[2].line, "Then Push [OK] to Start Writing.");
    const std::uint32_t start = platform::tickCount();
    std::vector<std::uint32_t> at = f.round();

    for (std::size_t i : {0u, 1u, 3u}) {
        EXPECT_EQ(f.view.rows[i].tone, ui::GangRow::Tone::Completed) << i;
        EXPECT_EQ(f.view.rows[i].line, "Completed (No.1).") << i;
        // The same virtual moment as in the gang of four sound radios.
        EXPECT_EQ(at[i] - start, soundAt[i] - soundStart) << i;
    }
    EXPECT_EQ(f.view.rows[2].tone, ui::GangRow::Tone::Failed);
    EXPECT_EQ(f.view.rows[2].line, "Error in writing ROM data.");  // the error's name
    EXPECT_TRUE(f.boxes.boxes.empty());  // no box, for any port
    EXPECT_EQ(f.view.quits, 0);
    EXPECT_EQ(f.view.summary, "Round 1: 3 of 4 written. Failed: COM3 (" + f.view.rows[2].line + ").");

    // Each port keeps its own unit counter.
    EXPECT_EQ(f.gang->engine(0).unitCount(), 1);
    EXPECT_EQ(f.gang->engine(2).unitCount(), 0);
    f.gang->select(2);
    EXPECT_NE(f.view.log.find("***********************"), std::string::npos);  // its framed error
    EXPECT_NE(f.view.log.find("Connect Transceiver (No.1)."), std::string::npos);
    f.gang->select(0);
    EXPECT_NE(f.view.log.find("Connect Transceiver (No.2)."), std::string::npos);
    EXPECT_EQ(f.view.log.find("***********************"), std::string::npos);
}

TEST(GangForm, TheTitleIsTheSlowestPortsAndTheButtonsFollowEveryPort) {
    // The second radio programs its blocks slowly, so the ports' bars part.
    GangRig f({"", "program-delay=20", "", ""});
    ASSERT_TRUE(f.toReady());
    EXPECT_TRUE(f.view.startEnabled);
    EXPECT_FALSE(f.view.cancelEnabled);
    EXPECT_EQ(f.view.title, "KT-6143R");
    f.gang->startClicked();
    bool titleWasSlowest = true, portsApart = false;
    ASSERT_TRUE(f.beatUntil([&] {
        std::int32_t slowest = seq::kProgressFull, fastest = 0;
        bool running = false;
        for (std::size_t i = 0; i < f.gang->size(); ++i)
            if (f.gang->engine(i).state() > seq::State::Ready) {
                running = true;
                slowest = std::min(slowest, f.gang->engine(i).progress());
                fastest = std::max(fastest, f.gang->engine(i).progress());
            }
        if (running && f.view.title != ui::titleFor("KT-6143R", slowest)) titleWasSlowest = false;
        if (ui::titleFor("KT-6143R", slowest) != ui::titleFor("KT-6143R", fastest)) portsApart = true;
        return f.gang->engine(0).progress() > 100;
    }));
    EXPECT_TRUE(portsApart);
    EXPECT_TRUE(titleWasSlowest);
    EXPECT_FALSE(f.view.startEnabled);
    EXPECT_TRUE(f.view.cancelEnabled);

    // Esc cancels every port; Enter then starts every port again.
    f.gang->escapePressed();
    ASSERT_TRUE(f.beatUntil([&] { return f.view.summary == "Round 1: 0 of 4 written."; }));
    for (const ui::GangRow& r : std::vector<ui::GangRow>(f.view.rows.begin(), f.view.rows.begin() + 4))
        EXPECT_EQ(r.line, "* Cancel *");
    ASSERT_TRUE(f.toReady());
    f.gang->enterPressed();
    ASSERT_TRUE(f.beatUntil([&] { return f.view.cancelEnabled; }, 1000));
    EXPECT_FALSE(f.view.startEnabled);
    f.gang->enterPressed();  // OK disabled: nothing more
    f.gang->escapePressed();
    ASSERT_TRUE(f.beatUntil([&] { return f.view.summary == "Round 2: 0 of 4 written."; }));
    EXPECT_TRUE(f.boxes.boxes.empty());
}

TEST(GangForm, TheSelectedPortsLogIsWrittenOnlyWhenItChanges) {
    GangRig f({"", ""});
    ASSERT_TRUE(f.toReady());
    f.gang->select(1);
    const int writes = f.view.logWrites;
    for (int i = 0; i < 50; ++i) {
        f.gang->beat();
        f.gang->present();
    }
    EXPECT_EQ(f.view.logWrites, writes);  // resting: nothing changed
    EXPECT_NE(f.view.log.find("Connect Transceiver (No.1)."), std::string::npos);
}

// The window is asked to draw at most once per kGangPresentMs while the
// rows change, not once per acknowledgement on every port; what it is
// given is only the parts of a row that changed (mostly a bar's new value),
// and the last change always reaches it.
TEST(GangForm, TheWindowDrawsAtTheEyesRateAndOnlyWhatChanged) {
    GangRig f({"", "program-delay=1", "program-delay=2", "program-delay=3"});
    ASSERT_TRUE(f.toReady());
    const int rowWritesBefore = f.view.rowWrites;
    f.gang->startClicked();
    // The window's thread as it runs: a present() only when asked for.
    const std::uint32_t start = platform::tickCount();
    int presents = 0;
    for (int i = 0; i < 400000 && f.view.summary.empty(); ++i) {
        const int asked = f.view.presentRequests;
        f.gang->beat();
        if (f.view.presentRequests != asked) {
            f.gang->present();
            ++presents;
        }
    }
    ASSERT_EQ(f.view.summary, "Round 1: 4 of 4 written.");
    const std::uint32_t ms = platform::tickCount() - start;
    EXPECT_LE(presents, static_cast<int>(ms / ui::kGangPresentMs) + 2) << ms << " ms";
    EXPECT_GT(presents, static_cast<int>(ms / ui::kGangPresentMs) / 2) << ms << " ms";  // the bars move as it writes
    EXPECT_EQ(f.view.wrongParts, 0);
    const int rowWrites = f.view.rowWrites - rowWritesBefore;
    EXPECT_GT(f.view.progressOnlyWrites, rowWrites * 8 / 10);  // a write is mostly bars moving
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(f.view.rows[i].line, "Completed (No.1).") << i;
        EXPECT_EQ(f.view.rows[i].progress, f.gang->engine(i).progress()) << i;
    }
    // At rest nothing asks for a present.
    const int asked = f.view.presentRequests;
    for (int i = 0; i < 50; ++i) f.gang->beat();
    EXPECT_EQ(f.view.presentRequests, asked);
}

TEST(GangForm, AScriptedRunStartsEveryPortAndQuitsWhenEveryPortHasShownTheState) {
    GangRig f({"", "", "silent@block:3"});
    const ui::ParseResult parsed = ui::parseOptions({"kt6143r", "--port", "1-3", "--auto-start", "--shot",
                                                     "p128:half.png", "--shot", "39:end.png", "--quit-when", "39"});
    ASSERT_TRUE(parsed.error.empty()) << parsed.error;
    EXPECT_EQ(parsed.options.ports, (std::vector<std::int32_t>{1, 2, 3}));
    f.gang->setScript(parsed.options);
    // The third port never completes; once it rests after its error it gets
    // no further this round, and the moments count as reached for it.
    ASSERT_TRUE(f.beatUntil([&] { return f.view.quits > 0; }));
    EXPECT_EQ(f.view.rows[0].line, "Completed (No.1).");
    EXPECT_EQ(f.view.rows[1].line, "Completed (No.1).");
    EXPECT_EQ(f.view.rows[2].tone, ui::GangRow::Tone::Failed);
    ASSERT_EQ(f.view.pictures.size(), 2u);
    EXPECT_EQ(f.view.pictures[0].file, "half.png");
    EXPECT_EQ(f.view.summaryAtPicture[0], "");
    // The end of the write is the end of the round: the last picture and
    // the quit show its summary.
    EXPECT_EQ(f.view.pictures[1].file, "end.png");
    const std::string summary = "Round 1: 2 of 3 written. Failed: COM3 (" + f.view.rows[2].line + ").";
    EXPECT_EQ(f.view.summaryAtPicture[1], summary);
    EXPECT_EQ(f.view.summaryAtQuit, summary);

    GangRig g({"", ""});
    ui::Options o;
    o.autoStart = true;
    o.quitWhen = ui::When{false, 39};
    g.gang->setScript(o);
    ASSERT_TRUE(g.beatUntil([&] { return g.view.quits > 0; }));
    EXPECT_EQ(g.view.rows[0].line, "Completed (No.1).");
    EXPECT_EQ(g.view.rows[1].line, "Completed (No.1).");
    EXPECT_EQ(g.view.summaryAtQuit, "Round 1: 2 of 2 written.");
}

TEST(GangForm, AStopRequestCancelsEveryRunningPortThenEndsAsExitDoes) {
    TempDir traces;
    GangRig f({"", "", ""}, traces.file("trace.txt"));
    ASSERT_TRUE(f.toReady());
    f.gang->startClicked();
    ASSERT_TRUE(f.beatUntil([&] { return f.gang->engine(2).progress() > 10; }));
    f.stopSignal = 15;
    ASSERT_TRUE(f.beatUntil([&] { return f.view.quits > 0; }));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(f.gang->engine(i).state(), 7) << i;  // back in Ready: lines off, port closed
        EXPECT_EQ(f.view.rows[i].line, "* Cancel *") << i;
        EXPECT_TRUE(f.gang->writer(i).restingInReady()) << i;
    }
    EXPECT_EQ(f.view.quits, 1);
    // Each port's trace ends with its unit's END line, as the main window's does.
    for (const char* port : {"COM1", "COM2", "COM3"}) {
        std::ifstream in(traces.file(std::string("trace.txt.") + port));
        std::string line, last;
        while (std::getline(in, line))
            if (!line.empty()) last = line;
        EXPECT_NE(last.find("END unit 1 cancelled: signal in state 33 (RomW_Data)"), std::string::npos)
            << port << ": " << last;
    }
}

// A gang window's trace says why its port stopped: each unit ends with its
// END line, as the command-line gang's traces do.
TEST(GangForm, EachPortsTraceEndsItsUnitWithItsEndLine) {
    TempDir traces;
    GangRig f({"silent@block:3", "silent@block:3"}, traces.file("trace.txt"));
    ASSERT_TRUE(f.toReady());
    f.round();
    ASSERT_TRUE(f.beatUntil([&] { return f.allResting(); }));
    for (const char* port : {"COM1", "COM2"}) {
        std::ifstream in(traces.file(std::string("trace.txt.") + port));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) lines.push_back(line);
        ASSERT_GE(lines.size(), 2u) << port;
        EXPECT_NE(lines.back().find(" END unit 1 failed: error 8 RomData: timeout waiting for 0xFB in state 33 "
                                    "(RomW_Data), block 0x010100"),
                  std::string::npos)
            << port << ": " << lines.back();
        EXPECT_NE(lines[lines.size() - 2].find("CLOSE"), std::string::npos) << port << ": after the port's close";
    }
}

TEST(GangForm, APortStartedAgainWithinItsRoundCountsByItsLastWrite) {
    // The second radio answers no first boot sequence: its first write fails
    // early, and OK starts it again while the others still write.
    GangRig f({"", "unseated=1", ""});
    ASSERT_TRUE(f.toReady());
    f.gang->startClicked();
    ASSERT_TRUE(f.beatUntil([&] {
        return f.view.rows[1].tone == ui::GangRow::Tone::Failed && f.gang->writer(1).restingInReady() &&
               f.view.startEnabled;
    }));
    ASSERT_LT(f.gang->engine(0).progress(), seq::kProgressFull);  // the others still write
    EXPECT_TRUE(f.view.summary.empty());
    f.gang->enterPressed();
    ASSERT_TRUE(f.beatUntil([&] { return !f.view.summary.empty(); }));
    EXPECT_EQ(f.view.rows[1].line, "Completed (No.1).");
    EXPECT_EQ(f.view.summary, "Round 1: 3 of 3 written.");
}

TEST(GangForm, AStopRequestAtRestEndsTheProgramInTheBeatItWakes) {
    // At rest every port waits for nothing: the beat that the signal wakes
    // is the last before the heartbeat sleeps again with no limit.
    std::function<void()> duringWait;
    GangRig f({"", ""}, {}, std::make_unique<HookedBackend>(duringWait));
    ASSERT_TRUE(f.toReady());
    duringWait = [&] { f.stopSignal = 15; };
    f.gang->beat();
    f.gang->present();
    EXPECT_EQ(f.view.quits, 1);
}

// The station record from the gang form: a line per port and unit with the
// port's name and round; the port that failed at its blocks has its record,
// named in its log after the error's frame; the sound ports none.
TEST(GangForm, EachPortsUnitHasItsLineAndAFailedOneItsRecord) {
    TempDir state;
    shell::StationRecord station(state.file("kt6143r"));
    GangRig f({"", "silent@block:10", ""}, {}, platform::makeSystemWaitBackend(), &station);
    ASSERT_TRUE(f.toReady());
    f.round();
    station.flush();
    std::ifstream in(state.file("kt6143r/units.jsonl"));
    std::map<std::string, std::string> byPort;
    for (std::string l; std::getline(in, l);) {
        EXPECT_NE(l.find(R"("program":"gang window")"), std::string::npos) << l;
        EXPECT_NE(l.find(R"("exit_status":null)"), std::string::npos) << l;
        const auto at = l.find(R"("port_name":")");
        ASSERT_NE(at, std::string::npos) << l;
        byPort[l.substr(at + 13, 4)] = l;
    }
    ASSERT_EQ(byPort.size(), 3u);
    EXPECT_NE(byPort["COM1"].find(R"("result":"written")"), std::string::npos) << byPort["COM1"];
    EXPECT_NE(byPort["COM2"].find(R"("result":"failed","error_code":8)"), std::string::npos) << byPort["COM2"];
    EXPECT_NE(byPort["COM2"].find(R"("round":1,)"), std::string::npos) << byPort["COM2"];
    std::vector<std::string> records;
    const std::string failures = platform::joinPath(state.file("kt6143r"), "failures");
    for (const auto& e : std::filesystem::directory_iterator(failures))
        records.push_back(platform::joinPath(failures, e.path().filename().string()));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("-COM2-RomData.txt"), std::string::npos) << records[0];
    f.gang->select(1);
    const std::string framed = "***********************\r\nA record of this failure is in " + records[0] +
                               "; attach it to a bug report\r\n";
    EXPECT_NE(f.view.log.find(framed), std::string::npos) << f.view.log;
    f.gang->select(0);
    EXPECT_EQ(f.view.log.find("A record of this failure"), std::string::npos);
}

// Late acknowledgements on one port are said in its own log, once a run.
TEST(GangForm, LateAcknowledgementsAreSaidInThatPortsLogOnceARun) {
    GangRig f({"", "program-delay=16"});
    ASSERT_TRUE(f.toReady());
    f.round();
    ASSERT_TRUE(f.toReady());
    f.round();
    const std::string figure = "Acknowledgements came a median of 16.";
    f.gang->select(1);
    const auto at = f.view.log.find(figure);
    ASSERT_NE(at, std::string::npos) << f.view.log;
    EXPECT_EQ(at, f.view.log.rfind(figure)) << "said twice: " << f.view.log;
    f.gang->select(0);
    EXPECT_EQ(f.view.log.find("Acknowledgements came"), std::string::npos) << f.view.log;
}

// Hands-free: one OK, then every round that wrote a unit starts the next by
// itself, the late radio's port trying until it answers; Cancel holds it
// until OK. Without it the bench waits for OK after each round as always.
TEST(GangForm, HandsFreeRoundsFollowEachOtherWithALateRadioUntilCancel) {
    GangRig f({"", "unseated=4", ""}, {}, platform::makeSystemWaitBackend(), nullptr,
              [](ui::FormSetup& s) { s.connectAttempts = 0; });
    ASSERT_TRUE(f.toReady());
    f.gang->startClicked();
    ASSERT_TRUE(f.beatUntil([&] { return f.view.summary == "Round 3: 3 of 3 written."; })) << f.view.summary;
    EXPECT_GE(f.radios[1]->units().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_GE(f.gang->writer(i).unitCount(), 3) << i;
    // Round 4 is under way by itself; Cancel ends it and starts no fifth.
    ASSERT_TRUE(f.beatUntil([&] { return f.view.cancelEnabled; }));
    f.gang->cancelClicked();
    ASSERT_TRUE(f.beatUntil([&] { return f.view.summary.starts_with("Round 4: "); }));
    for (int i = 0; i < 20000; ++i) f.gang->beat();
    f.gang->present();
    EXPECT_TRUE(f.view.summary.starts_with("Round 4: ")) << f.view.summary;
    EXPECT_TRUE(f.allResting());

    GangRig plain({"", ""});
    ASSERT_TRUE(plain.toReady());
    plain.round();
    for (int i = 0; i < 20000; ++i) plain.gang->beat();
    plain.gang->present();
    EXPECT_EQ(plain.view.summary, "Round 1: 2 of 2 written.");
    EXPECT_EQ(plain.gang->writer(0).unitCount(), 1);
}

// --wait-for-port in the gang form: a row whose device is absent as the
// round starts waits for it, its line saying so, and is written in that
// same round once the cable is in; Cancel ends the wait.
TEST(GangForm, WaitForPortARowWaitsForALateCableAndIsWrittenInItsRound) {
    FakeSurvey machine;
    bool deviceChange = false;
    auto adjust = [&](ui::FormSetup& s) {
        s.waitForPort = true;
        s.portSurvey = &machine.survey;
        s.deviceWatch = [&](const std::vector<std::string>&, std::string&) {
            return std::unique_ptr<platform::DeviceWatch>(std::make_unique<formtest::FakeDeviceWatch>(deviceChange));
        };
    };
    auto path = [&](std::int32_t n) { return shell::lookUpPort(n, shell::PortPlan{}, machine.survey).path; };
    const std::string waiting = "waiting for " + path(2) + " to be plugged in";
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "plugged in");
        machine.devices = {{path(1), {}}, {path(3), {}}};
        deviceChange = false;
        GangRig f({"", "", ""}, {}, platform::makeSystemWaitBackend(), nullptr, adjust);
        ASSERT_TRUE(f.toReady());
        f.gang->startClicked();
        ASSERT_TRUE(f.beatUntil([&] {
            return f.view.rows[0].tone == ui::GangRow::Tone::Completed && f.view.rows[2].tone == ui::GangRow::Tone::Completed;
        }));
        for (int i = 0; i < 2000; ++i) f.gang->beat();
        f.gang->present();
        EXPECT_EQ(f.view.rows[1].line, waiting);
        EXPECT_EQ(f.view.rows[1].tone, ui::GangRow::Tone::Plain);
        EXPECT_EQ(f.gang->writer(1).unitCount(), 0);
        EXPECT_EQ(f.view.summary, "");  // the round waits for it
        EXPECT_TRUE(f.view.cancelEnabled);

        if (cancel) f.gang->cancelClicked();
        machine.devices.push_back({path(2), {}});
        deviceChange = true;
        ASSERT_TRUE(f.beatUntil([&] { return !f.view.summary.empty(); }));
        if (!cancel) {
            EXPECT_EQ(f.view.summary, "Round 1: 3 of 3 written.");
            EXPECT_EQ(f.radios[1]->units().size(), 1u);
            continue;
        }
        EXPECT_EQ(f.view.summary, "Round 1: 2 of 3 written.");
        EXPECT_EQ(f.view.rows[1].line, "* Cancel *") << "the wait's line gives way";
        for (int i = 0; i < 20000; ++i) f.gang->beat();  // and no round starts by itself
        f.gang->present();
        EXPECT_EQ(f.view.summary, "Round 1: 2 of 3 written.");
        EXPECT_EQ(f.gang->writer(1).unitCount(), 0);
        EXPECT_TRUE(f.view.startEnabled);
    }
}
