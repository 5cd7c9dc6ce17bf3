#include "shell/stationRecord.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/fileNames.h"
#include "link/portOpener.h"
#include "platform/paths.h"
#include "platform/printable.h"
#include "platform/userDirs.h"
#include "platform/wholeFile.h"

namespace shell {

namespace {

constexpr char kProgramFolder[] = "kt6143r";
constexpr char kFailureSuffix[] = ".txt";

// Letters, digits and a few marks; anything else (a path's slashes, a
// Windows name's colon) becomes '-'.
std::string nameSafe(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '.';
        out += keep ? c : '-';
    }
    while (!out.empty() && (out.front() == '-' || out.front() == '.')) out.erase(out.begin());
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out.empty() ? "port" : out;
}

}  // namespace

std::string stationDirectory() {
    const std::string base = platform::userStateDirectory();
    return base.empty() ? std::string() : platform::joinPath(base, kProgramFolder);
}

std::string stationRecordText() {
    return platform::userStateDirectoryText(std::string(kProgramFolder) + "/" + kStationRecordFile);
}

std::string failureRecordText(const std::string& reportLine, const std::string& exchange,
                              const std::vector<std::string>& notes, const std::string& endNote) {
    std::string t = "KT-6143R failure record: the unit's report line, then its exchange with the radio.\n\n";
    t += reportLine + "\n\n";
    t += exchange;
    if (!exchange.empty() && exchange.back() != '\n') t += '\n';
    for (const std::string& n : notes) t += "NOTE " + n + "\n";
    if (!endNote.empty()) t += endNote + "\n";
    return t;
}

std::string failureRecordLine(const std::string& path) {
    return "A record of this failure is in " + platform::printable(path) + "; attach it to a bug report";
}

std::string failureFileName(const std::string& utcStamp, const std::string& port, const std::string& error) {
    // "2027-01-03T18:56:00.123Z" -> "20270103-185600.123": sorts as it reads.
    std::string when;
    for (char c : utcStamp) {
        if (c >= '0' && c <= '9') when += c;
        else if (c == 'T') when += '-';
        else if (c == '.') when += '.';
    }
    return (when.empty() ? std::string("unit") : when) + "-" + nameSafe(port) + "-" + nameSafe(error) + kFailureSuffix;
}

StationRecord::StationRecord(std::string directory, StationLimits limits, std::function<void()> wake)
    : directory_(std::move(directory)), limits_(limits), wake_(std::move(wake)), thread_([this] { work(); }) {}

StationRecord::~StationRecord() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

std::string StationRecord::recordPath() const { return platform::joinPath(directory_, kStationRecordFile); }

std::string StationRecord::unit(UnitReport report, const platform::PortSurvey* survey, std::optional<Failure> failure) {
    const std::string path =
        failure ? platform::joinPath(platform::joinPath(directory_, kFailuresFolder), failure->name) : std::string();
    Job job;
    job.report = std::move(report);
    job.survey = survey;
    job.failure = std::move(failure);
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
    }
    changed_.notify_all();
    return path;
}

void StationRecord::append(std::string line) {
    line += '\n';
    {
        std::lock_guard lock(mutex_);
        Job job;
        job.bytes = std::move(line);
        queue_.push_back(std::move(job));
    }
    changed_.notify_all();
}

std::string StationRecord::recordFailure(const std::string& name, std::string content) {
    {
        std::lock_guard lock(mutex_);
        Job job;
        job.failureRecord = true;
        job.name = name;
        job.bytes = std::move(content);
        queue_.push_back(std::move(job));
    }
    changed_.notify_all();
    return platform::joinPath(platform::joinPath(directory_, kFailuresFolder), name);
}

void StationRecord::flush() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

std::string StationRecord::takeFailure() {
    std::lock_guard lock(mutex_);
    return std::exchange(failure_, std::string());
}

void StationRecord::work() {
    std::unique_lock lock(mutex_);
    std::vector<Job> jobs;
    for (;;) {
        changed_.wait(lock, [this] { return ending_ || !queue_.empty(); });
        if (queue_.empty()) break;  // ending, with everything written
        jobs.swap(queue_);
        busy_ = true;
        lock.unlock();
        for (const Job& job : jobs) write(job);
        jobs.clear();
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
    file_.close();
}

void StationRecord::write(const Job& job) {
    if (job.report) {
        UnitReport r = *job.report;
        if (job.survey && job.survey->present && r.device != kSimulatedPath)
            r.adapter = adapterIdentity(r.device, job.survey->present());
        const std::string line = reportLine(r);
        appendLine(line + "\n");
        if (job.failure) {
            Job record;
            record.name = job.failure->name;
            record.bytes = failureRecordText(line, job.failure->exchange, job.failure->notes, job.failure->endNote);
            writeFailureRecord(record);
        }
        return;
    }
    if (job.failureRecord)
        writeFailureRecord(job);
    else
        appendLine(job.bytes);
}

bool StationRecord::ensureDirectory(const std::string& dir) {
    if (platform::makePrivateDirectories(dir)) return true;
    failed("cannot make the folder '" + platform::printable(dir) + "' for the station record");
    return false;
}

void StationRecord::appendLine(const std::string& bytes) {
    if (directory_.empty()) {
        failed("the system names no folder for the station record");
        return;
    }
    if (!file_.isOpen()) {
        if (!ensureDirectory(directory_)) return;
        if (!file_.open(recordPath(), "station record")) {
            failed(file_.failure());
            return;
        }
        size_ = file_.sizeAtOpen();
    }
    if (size_ > 0 && size_ + bytes.size() > limits_.maxBytes) {
        rotate();
        if (!file_.isOpen()) return;
    }
    if (!file_.append(bytes)) {
        failed(file_.failure());
        // Opened afresh for the next line: the disk may have room again.
        file_.close();
        return;
    }
    size_ += bytes.size();
}

void StationRecord::rotate() {
    file_.close();
    const std::string base = recordPath();
    if (limits_.keptRecords <= 0) {
        platform::removeFile(base);
    } else {
        // units.jsonl.N-1 -> .N, ..., units.jsonl -> .1; each rename replaces
        // the older file there. A missing one leaves a gap, no harm.
        for (int i = limits_.keptRecords - 1; i >= 1; --i)
            platform::renameFile(base + "." + std::to_string(i), base + "." + std::to_string(i + 1));
        if (!platform::renameFile(base, base + ".1"))
            failed("cannot rotate station record '" + platform::printable(base) + "'");
    }
    if (!file_.open(base, "station record")) {
        failed(file_.failure());
        return;
    }
    size_ = file_.sizeAtOpen();
}

void StationRecord::writeFailureRecord(const Job& job) {
    if (directory_.empty()) {
        failed("the system names no folder for the station record");
        return;
    }
    const std::string dir = platform::joinPath(directory_, kFailuresFolder);
    if (!ensureDirectory(dir)) return;
    const std::string path = platform::joinPath(dir, job.name);
    if (const platform::FileWrite w = platform::replaceWholeFile(path, job.bytes); !w) {
        failed("cannot write failure record '" + platform::printable(path) + "': " + w.reason);
        return;
    }
    pruneFailures(dir);
}

void StationRecord::pruneFailures(const std::string& dir) {
    std::vector<std::string> records;
    const std::string suffix = kFailureSuffix;
    for (std::string& name : platform::filesIn(dir))
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            records.push_back(std::move(name));
    if (static_cast<int>(records.size()) <= limits_.keptFailures) return;
    // Names begin with their time: the first in order are the oldest.
    std::sort(records.begin(), records.end());
    const std::size_t drop = records.size() - static_cast<std::size_t>(std::max(limits_.keptFailures, 0));
    for (std::size_t i = 0; i < drop; ++i) platform::removeFile(platform::joinPath(dir, records[i]));
}

void StationRecord::setWake(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

void StationRecord::failed(const std::string& why) {
    // Woken under the lock, so a front end that takes its wake away in
    // setWake() is never called after.
    std::lock_guard lock(mutex_);
    if (failedOnce_) return;
    failedOnce_ = true;
    failure_ = why;
    if (wake_) wake_();
}

}  // namespace shell
