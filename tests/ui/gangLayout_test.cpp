// The gang form's arithmetic and its command line: the port list read and
// written back, the layout of the rows with the log below, and the height
// the window asks for.
#include <gtest/gtest.h>

#include "shell/portList.h"
#include "ui/geometry.h"
#include "ui/options.h"

TEST(GangLayout, APortListIsWrittenBackInItsShortestForm) {
    const struct {
        std::vector<std::int32_t> ports;
        const char* text;
    } cases[] = {{{1, 2, 3, 4}, "1-4"}, {{1, 3, 5, 6, 7, 8}, "1,3,5-8"}, {{7, 8}, "7,8"}, {{9}, "9"}, {{4, 1, 2, 3}, "4,1-3"}};
    for (const auto& c : cases) {
        EXPECT_EQ(shell::formatPortList(c.ports), c.text);
        std::string why;
        const auto back = shell::parsePortList(c.text, why);
        ASSERT_TRUE(back) << why;
        EXPECT_EQ(*back, c.ports) << c.text;
    }
}

TEST(GangLayout, PortTakesANumberOrAListOfUpTo32) {
    auto parse = [](std::string v) { return ui::parseOptions({"kt6143r", "--port", std::move(v)}); };
    EXPECT_EQ(parse("5").options.port, 5);
    EXPECT_TRUE(parse("5").options.ports.empty());
    EXPECT_EQ(parse("1-4").options.ports, (std::vector<std::int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(parse("6-6").options.port, 6);  // a list of one is the one-port window
    EXPECT_EQ(parse("1-32").options.ports.size(), 32u);
    for (const char* bad : {"1-33", "2,2", "4-1", "0", "300", "1,", "x"})
        EXPECT_FALSE(parse(bad).error.empty()) << bad;
}

TEST(GangLayout, RowsGrowTheWindowUpToTheWorkAreaAndThenScroll) {
    const int line = 16, label = 50;
    // The main window's client height less its bar, plus a row each and the summary.
    EXPECT_EQ(ui::gangClientHeight(356, line, 4, 2000), 356 - 24 + 4 * 24 + 20 + 12);
    EXPECT_EQ(ui::gangClientHeight(356, line, 32, 700), 700);

    const ui::GangLayout four = ui::layoutGangForm(554, ui::gangClientHeight(356, line, 4, 2000), line, label, 4, 160);
    EXPECT_EQ(four.rows.height, four.rowsHeight);  // every row shows
    EXPECT_EQ(four.rowsHeight, 4 * 24);
    EXPECT_GT(four.log.height, 160);
    EXPECT_EQ(four.summary.top, four.rows.bottom() + 4);
    EXPECT_LT(four.log.bottom(), four.buttonStart.top);
    EXPECT_EQ(four.buttonStart.width, ui::buttonWidthFor(four.rows.width));
    EXPECT_LE(four.rowLine.right(), four.rows.width);

    // A viewport with a border of its own (4 px, top and bottom together)
    // is taller by it, so the rows still fit inside.
    const int framed = ui::gangClientHeight(356, line, 4, 2000, 4);
    EXPECT_EQ(framed, ui::gangClientHeight(356, line, 4, 2000) + 4);
    const ui::GangLayout boxed = ui::layoutGangForm(554, framed, line, label, 4, 160, 4);
    EXPECT_EQ(boxed.rows.height, boxed.rowsHeight + 4);
    EXPECT_EQ(boxed.log.height, four.log.height);

    const ui::GangLayout many = ui::layoutGangForm(554, 700, line, label, 32, 160);
    EXPECT_LT(many.rows.height, many.rowsHeight);  // they scroll
    EXPECT_EQ(many.log.height, 160);                // the log keeps its room
    EXPECT_LT(many.log.bottom(), many.buttonStart.top);
}
