/*
 * Checks the helpers that turn a write's counters into a time estimate, a percentage and a status
 * line, then the log that hands finished lines to a callback. The helpers get fixed values, so no
 * clock or terminal is involved. The log tests share a fixture whose callback collects lines in a
 * vector; they change the log's text step by step and compare what has come out so far, so the
 * order of calls matters.
 */
#include <gtest/gtest.h>

#include "cli/printingLog.h"
#include "cli/progress.h"

namespace {

using cli::ProgressSnapshot;

TEST(CliProgress, TimeLeftFollowsTheBlockRate) {
    EXPECT_FALSE(cli::estimateMsLeft(1000, 0, 898).has_value());  // nothing to go by yet
    EXPECT_FALSE(cli::estimateMsLeft(1000, 5, 0).has_value());
    // 100 blocks in 4000 ms is 40 ms each, and 400 remain: 16000 ms.
    EXPECT_EQ(cli::estimateMsLeft(4000, 100, 500), 16000u);
    EXPECT_EQ(cli::estimateMsLeft(4000, 500, 500), 0u);
    EXPECT_EQ(cli::estimateMsLeft(0xFFFFFFFFu, 1, 0x7FFFFFFF), 0xFFFFFFFFu);  // saturates, no wrap
    EXPECT_EQ(cli::formatDuration(std::nullopt), "--:--");
    EXPECT_EQ(cli::formatDuration(0u), "0:00");
    // A started second counts as a whole one, so 1 ms shows as 0:01. Minutes do not roll over into
    // hours.
    EXPECT_EQ(cli::formatDuration(1u), "0:01");
    EXPECT_EQ(cli::formatDuration(61000u), "1:01");
    EXPECT_EQ(cli::formatDuration(3600000u), "60:00");
}

TEST(CliProgress, PercentageAsTheTitleShowsIt) {
    EXPECT_EQ(cli::percentOf(0), 0);
    // The scale ends at 255 and the result is cut, not rounded: 2 * 100 / 255 is 0.78 and gives 0.
    EXPECT_EQ(cli::percentOf(2), 0);
    EXPECT_EQ(cli::percentOf(128), 50);
    EXPECT_EQ(cli::percentOf(255), 100);
    EXPECT_EQ(cli::percentOf(300), 100);
}

TEST(CliProgress, BarFitsTheTerminal) {
    ProgressSnapshot p{128, 449, 898, 17200};
    const std::string wide = cli::formatProgressBar("Writing ROM Data.....", p, 100);
    EXPECT_EQ(wide, "Writing ROM Data..... [###############...............]  50%  449/898 blocks  0:18 left");
    // Width 5 cannot hold even the figures, yet the line must fit and still show something.
    for (int width : {100, 79, 60, 40, 20, 5}) {
        const std::string line = cli::formatProgressBar("Writing ROM Data.....", p, width);
        EXPECT_LE(line.size(), static_cast<std::size_t>(width)) << width;
        EXPECT_FALSE(line.empty()) << width;
    }
    // Too narrow for the label: the figures stay.
    EXPECT_EQ(cli::formatProgressBar("Writing ROM Data.....", p, 50),
              "[#####.....]  50%  449/898 blocks  0:18 left");
    // Before the blocks are counted only the percentage shows.
    EXPECT_EQ(cli::formatProgressLine(ProgressSnapshot{0, 0, 0, std::nullopt}), "  0%");
    EXPECT_EQ(cli::formatProgressLine(ProgressSnapshot{255, 898, 898, 0}), "100%  898/898 blocks  0:00 left");
}

struct PrintedLog : ::testing::Test {
    std::vector<std::string> printed;
    // Declared after the vector, so the vector exists before the callback can run and is destroyed
    // after the log.
    cli::PrintingLog log{[this](const std::string& l) { printed.push_back(l); }};
};

TEST_F(PrintedLog, LinesArePrintedOnceCompleteAndFlushedAtTheEnd) {
    log.setText("KT-6143R Rev.3.2\r\nnotice\r\n\r\n");
    // The last row is held back because it may still grow. Here that is the empty third row, so
    // only two lines come out.
    EXPECT_EQ(printed, (std::vector<std::string>{"KT-6143R Rev.3.2", "notice"}));
    EXPECT_EQ(log.pendingLine(), "");
    log.appendLine("");
    log.extendLastLine("COM Open.....");
    EXPECT_EQ(log.pendingLine(), "COM Open.....");
    EXPECT_EQ(printed.size(), 3u);  // the empty line before it is complete now
    log.extendLastLine("[OK]");
    log.appendLine("");
    log.extendLastLine("Connecting.....");
    EXPECT_EQ(printed.back(), "COM Open.....[OK]");
    // An error frame replaces the text with a longer one.
    log.setText(log.text() + "\r\n***\r\nError \r\nCannot open COM port.\r\n***\r\n\r\n");
    EXPECT_EQ(std::vector<std::string>(printed.end() - 6, printed.end()),
              (std::vector<std::string>{"Connecting.....", "", "***", "Error ", "Cannot open COM port.", "***"}));
    const std::size_t before = printed.size();
    log.flush();  // the last line is empty: nothing to add
    log.extendLastLine("tail");
    log.flush();
    EXPECT_EQ(printed.size(), before + 1);
    EXPECT_EQ(printed.back(), "tail");
}

TEST_F(PrintedLog, TrimmingTheFrontNeverReprintsOrLosesLines) {
    for (int i = 0; i < 5; ++i) log.appendLine("line " + std::to_string(i));
    log.removeFirstRow();
    log.removeFirstRow();
    log.appendLine("line 5");
    EXPECT_EQ(printed, (std::vector<std::string>{"line 0", "line 1", "line 2", "line 3", "line 4"}));
    log.setText(log.text() + "\r\nnote\r\n\r\n");
    log.flush();
    EXPECT_EQ(printed, (std::vector<std::string>{"line 0", "line 1", "line 2", "line 3", "line 4", "line 5", "",
                                                 "note"}));
    // A text that is not a continuation is printed from its start.
    log.setText("other\r\nlines\r\n");
    // The row "lines" is last, so it stays pending.
    EXPECT_EQ(printed.back(), "other");
}

}  // namespace
