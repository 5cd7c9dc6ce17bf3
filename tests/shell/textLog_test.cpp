#include <gtest/gtest.h>

#include "shell/textLog.h"

namespace {

TEST(TextLog, AppendAndExtendWorkOnTheLastLine) {
    TextLog log;
    log.extendLastLine("first");  // an empty text gets its first line
    EXPECT_EQ(log.text(), "first\r\n");
    log.appendLine("");
    log.extendLastLine("COM Open.....");
    log.extendLastLine("");
    log.extendLastLine("[OK]");
    EXPECT_EQ(log.text(), "first\r\nCOM Open.....[OK]\r\n");
    EXPECT_EQ(log.rowCount(), 2);
    log.setText("no break at the end");
    log.extendLastLine("!");
    log.appendLine("next");
    EXPECT_EQ(log.text(), "no break at the end!\r\nnext\r\n");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"no break at the end!", "next"}));
}

TEST(TextLog, RowsAndRemovingTheFirstRow) {
    struct Case {
        int columns;
        std::string text;
        int rows;
        std::string afterRemove;
    };
    const Case cases[] = {
        {0, "", 0, ""},
        {0, "a\r\nb\r\n", 2, "b\r\n"},
        {0, "\r\n\r\nc\r\n", 3, "\r\nc\r\n"},  // empty lines are rows too
        {0, "tail", 1, ""},
        {4, "abcdefghij\r\nk\r\n", 4, "efghij\r\nk\r\n"},  // a wrapped line loses one row of text
        {4, "abcd\r\nk\r\n", 2, "k\r\n"},                  // a line that just fits is one row
        {4, "\r\n", 1, ""},
    };
    for (const Case& c : cases) {
        TextLog log(c.columns);
        log.setText(c.text);
        EXPECT_EQ(log.rowCount(), c.rows) << c.text;
        log.removeFirstRow();
        EXPECT_EQ(log.text(), c.afterRemove) << c.text;
    }
}

}  // namespace
