// The station record's file and folder: lines appended in order, rotation
// at its bound, the newest failure records kept, and a place that cannot be
// written said once while the caller goes on; the recorder's bounded memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "shell/stationRecord.h"
#include "shell/unitRecorder.h"

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class StationDir : public ::testing::Test {
protected:
    StationDir() {
        dir = fs::temp_directory_path() /
              ("kt-station-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
    }
    ~StationDir() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

TEST_F(StationDir, LinesAreAppendedInOrderAcrossRecordsAndTheFolderIsMadeOnFirstUse) {
    {
        shell::StationRecord record((dir / "kt6143r").string());
        EXPECT_FALSE(fs::exists(dir));  // nothing written, nothing made
        record.append(R"({"unit":1})");
        record.append(R"({"unit":2})");
    }
    {
        shell::StationRecord record((dir / "kt6143r").string());
        record.append(R"({"unit":3})");
        record.flush();
        EXPECT_EQ(record.takeFailure(), "");
    }
    EXPECT_EQ(readAll(dir / "kt6143r" / "units.jsonl"), "{\"unit\":1}\n{\"unit\":2}\n{\"unit\":3}\n");
#ifndef _WIN32
    EXPECT_EQ(fs::status(dir / "kt6143r").permissions() & fs::perms::all, fs::perms::owner_all);
#endif
}

TEST_F(StationDir, RotatesAtItsBoundKeepingTheNewestFiles) {
    shell::StationLimits limits;
    limits.maxBytes = 30;  // two lines of 12 bytes fit, a third does not
    limits.keptRecords = 2;
    shell::StationRecord record(dir.string(), limits);
    for (int i = 1; i <= 9; ++i) record.append("{\"unit\":" + std::to_string(i) + "}0");
    record.flush();
    EXPECT_EQ(record.takeFailure(), "");
    EXPECT_EQ(readAll(dir / "units.jsonl"), "{\"unit\":9}0\n");
    EXPECT_EQ(readAll(dir / "units.jsonl.1"), "{\"unit\":7}0\n{\"unit\":8}0\n");
    EXPECT_EQ(readAll(dir / "units.jsonl.2"), "{\"unit\":5}0\n{\"unit\":6}0\n");
    EXPECT_FALSE(fs::exists(dir / "units.jsonl.3"));
}

TEST_F(StationDir, KeepsTheNewestFailureRecords) {
    shell::StationLimits limits;
    limits.keptFailures = 3;
    shell::StationRecord record(dir.string(), limits);
    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i) {
        const std::string stamp = "2027-01-03T18:56:0" + std::to_string(i) + ".123Z";
        paths.push_back(record.recordFailure(shell::failureFileName(stamp, "COM3", "Timeout"), "exchange " + std::to_string(i)));
    }
    record.flush();
    EXPECT_EQ(paths[4], (dir / "failures" / "20270103-185604.123-COM3-Timeout.txt").string());
    EXPECT_EQ(readAll(paths[4]), "exchange 4");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "failures")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"20270103-185602.123-COM3-Timeout.txt",
                                               "20270103-185603.123-COM3-Timeout.txt",
                                               "20270103-185604.123-COM3-Timeout.txt"}));
}

TEST(FailureFileName, IsSafeForEveryFileSystem) {
    EXPECT_EQ(shell::failureFileName("2027-01-03T18:56:00.123Z", "/dev/ttyUSB0", "ComOpen"),
              "20270103-185600.123-dev-ttyUSB0-ComOpen.txt");
    EXPECT_EQ(shell::failureFileName("2027-01-03T18:56:00.123Z", "\\\\.\\COM12", "Unknown"),
              "20270103-185600.123-COM12-Unknown.txt");
    EXPECT_EQ(shell::failureFileName("", "", ""), "unit-port-port.txt");
}

// A place that cannot be written: a file where the folder should be (root
// writes anywhere, so a read-only mode would not stop it), and a full disk.
TEST_F(StationDir, APlaceThatCannotBeWrittenIsSaidOnceAndTheCallerGoesOn) {
    fs::create_directories(dir);
    std::ofstream(dir / "kt6143r") << "a file, not a folder";
    std::atomic<int> wakes{0};
    shell::StationRecord record((dir / "kt6143r").string(), {}, [&] { ++wakes; });
    record.append("{}");
    record.append("{}");
    record.recordFailure("x.txt", "exchange");
    record.flush();
    const std::string why = record.takeFailure();
    EXPECT_NE(why.find("cannot make the folder"), std::string::npos) << why;
    EXPECT_NE(why.find("kt6143r"), std::string::npos) << why;
    EXPECT_EQ(record.takeFailure(), "");
    EXPECT_EQ(wakes.load(), 1);
}

#ifndef _WIN32
TEST_F(StationDir, AFullDiskIsSaidOnceWithTheSystemsReason) {
    fs::create_directories(dir);
    fs::create_symlink("/dev/full", dir / "units.jsonl");
    shell::StationRecord record(dir.string());
    for (int i = 0; i < 3; ++i) record.append("{\"unit\":1}");
    record.flush();
    const std::string why = record.takeFailure();
    EXPECT_NE(why.find("station record"), std::string::npos) << why;
    EXPECT_NE(why.find("No space left on device"), std::string::npos) << why;
    EXPECT_EQ(record.takeFailure(), "");
}
#endif

TEST(UnitRecorder, KeepsTheHeadAndTheTailOfALongExchange) {
    shell::UnitRecorder r(24, 24);
    for (int i = 0; i < 20; ++i) r.out() << "line " << (i < 10 ? "0" : "") << i << "\n";  // 8 bytes each
    EXPECT_EQ(r.seen(), 160u);
    EXPECT_EQ(r.text(), "line 00\nline 01\nline 02\n"
                        "           ... 112 bytes of the exchange left out ...\n"
                        "line 17\nline 18\nline 19\n");
    r.clear();
    r.out() << "short\n";
    EXPECT_EQ(r.text(), "short\n");
}

TEST(UnitRecorder, CutsAtWholeLinesWhenThePartsEndMidLine) {
    shell::UnitRecorder r(10, 10);
    r.out() << "first line\nsecond line\nthird line\nlast\n";
    // The head holds no whole line and the tail begins mid-line.
    EXPECT_EQ(r.text(), "           ... 34 bytes of the exchange left out ...\nlast\n");
}

}  // namespace
