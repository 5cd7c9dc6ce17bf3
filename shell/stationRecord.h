// The station record: one JSON line for every unit that any of the
// programs writes on this machine (the report line's schema), appended to
// one file of the user's, and beside it a folder of failure records, each
// the exchange of one failed unit, for a bug report.
//
// Nothing here is on a write's path: lines and records are handed to a
// thread of the record's own, which opens, appends, rotates and prunes.
// The first thing that cannot be written is kept for the front end to say
// (takeFailure(), once); the writes go on whatever becomes of the record.
//
// The record is bounded: past `maxBytes` the file becomes units.jsonl.1
// (the older ones moving up, the oldest kept dropped), and the folder of
// failure records keeps the newest `keptFailures`.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/appendFile.h"
#include "platform/portSurvey.h"
#include "shell/unitReport.h"

namespace shell {

inline constexpr char kStationRecordFile[] = "units.jsonl";
inline constexpr char kFailuresFolder[] = "failures";

// The station's place: <the user's state directory>/kt6143r
// ($XDG_STATE_HOME/kt6143r, ~/.local/state/kt6143r, %LOCALAPPDATA%\kt6143r);
// empty when the system names none.
std::string stationDirectory();

// Where the record is, for help texts: "$XDG_STATE_HOME/kt6143r/units.jsonl
// (by default ~/.local/state/kt6143r/units.jsonl)", "%LOCALAPPDATA%\kt6143r\units.jsonl".
std::string stationRecordText();

// The failure record's text: what it is, the unit's report line, the
// exchange the recorder kept, the notes said about it (a failed open's
// explanation) and the unit's END line.
std::string failureRecordText(const std::string& reportLine, const std::string& exchange,
                              const std::vector<std::string>& notes, const std::string& endNote);
// The line that tells the operator where it is.
std::string failureRecordLine(const std::string& path);

struct StationLimits {
    std::uint64_t maxBytes = 10u * 1024u * 1024u;  // the file's size before it is rotated
    int keptRecords = 3;                           // units.jsonl.1 .. .3
    int keptFailures = 20;
};

// A failure record's file name: when (a UTC stamp "2027-01-03T18:56:00.123Z"
// as the report writes it), the port's label and the error's name, made
// safe for any file system: "20270103-185600.123-COM3-Timeout.txt".
std::string failureFileName(const std::string& utcStamp, const std::string& port, const std::string& error);

class StationRecord {
public:
    // `directory` (with its failures folder) is made, private to the user,
    // when the first thing is written. `wake`, when given, is called on the
    // record's thread after a failure has been kept, so a front end asleep
    // in Ready comes to say it.
    explicit StationRecord(std::string directory, StationLimits limits = {}, std::function<void()> wake = {});
    // Writes what is still queued, then ends the thread.
    ~StationRecord();
    StationRecord(const StationRecord&) = delete;
    StationRecord& operator=(const StationRecord&) = delete;

    // Replaces the wake (any thread); empty: none.
    void setWake(std::function<void()> wake);

    const std::string& directory() const { return directory_; }
    std::string recordPath() const;

    // A failed unit's exchange, for its record.
    struct Failure {
        std::string name;      // failureFileName()
        std::string exchange;  // the recorder's text
        std::vector<std::string> notes;
        std::string endNote;   // the unit's END line
    };
    // A unit ended: on the record's thread, the adapter behind its device is
    // looked up in `survey` (null: not), its line written and, for a
    // failure, its record; the record's full path comes back (empty: none).
    // The look-up lists the machine's ports, which may take a while: never
    // on the thread that steps the writers.
    std::string unit(UnitReport report, const platform::PortSurvey* survey, std::optional<Failure> failure = {});

    // One unit's line (no line end).
    void append(std::string line);
    // A failed unit's exchange, under failures/`name`; returns the file's
    // full path, which it has once written.
    std::string recordFailure(const std::string& name, std::string content);
    // Waits until everything handed over so far is written (or has failed).
    void flush();
    // The first failure, once: "cannot write station record '...': No
    // space left on device"; empty when there is none, or it was taken.
    std::string takeFailure();

private:
    struct Job {
        bool failureRecord = false;
        std::string name;  // the failure record's file name
        std::string bytes;
        // A unit to be written whole: its line, then its failure's record.
        std::optional<UnitReport> report;
        const platform::PortSurvey* survey = nullptr;
        std::optional<Failure> failure;
    };
    void work();
    void write(const Job& job);
    bool ensureDirectory(const std::string& dir);
    void appendLine(const std::string& bytes);
    void rotate();
    void writeFailureRecord(const Job& job);
    void pruneFailures(const std::string& dir);
    void failed(const std::string& why);

    const std::string directory_;
    const StationLimits limits_;
    std::function<void()> wake_;  // under mutex_

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Job> queue_;  // in order; taken whole by the thread
    bool busy_ = false;  // a job is being written
    bool ending_ = false;
    bool failedOnce_ = false;
    std::string failure_;

    // The record's thread's own.
    platform::AppendFile file_;
    std::uint64_t size_ = 0;

    std::thread thread_;
};

}  // namespace shell
