// The window's arithmetic: layout, placement, the dialog, number reading,
// the menu list and the command line.
#include <QTest>

#include "app/geometry.h"
#include "app/menuList.h"
#include "app/options.h"
#include "app/startup.h"
#include "text/clsGTex.h"

using app::Rect;

// Checks plain functions against worked numbers, with no window and no application object. Most
// tests are tables: a slot ending in _data fills the rows, and the slot of the same name runs once
// per row and fetches the columns by name, so names and types must agree between the two. The
// other tests spell out their cases in full. This declaration lets a Rect be a column of such a
// table.
Q_DECLARE_METATYPE(app::Rect)

class GeometryTest : public QObject {
    Q_OBJECT

private slots:
    // The numbers nest: panel1 leaves 3 on each side of the form (554 - 6 = 548), panelMain
    // another 6 on each side (548 - 12 = 536), and the bar 10 on each side of that (536 - 20 =
    // 516).
    void layoutOfTheWorkedExample() {
        const app::FormLayout f = app::layoutForm(554, 356);
        QCOMPARE(f.panel1, (Rect{3, 3, 548, 350}));
        QCOMPARE(f.panelMain, (Rect{9, 9, 536, 338}));
        QCOMPARE(f.progressBar, (Rect{10, 314, 516, 16}));
        // Start keeps the bar's left edge and Exit its right one: 10 + 516 - 161 = 365. Cancel
        // lies halfway between them, (10 + 365) / 2 = 187.5, truncated to 187.
        QCOMPARE(f.buttonStart, (Rect{10, 277, 161, 32}));
        QCOMPARE(f.buttonCancel, (Rect{187, 277, 161, 32}));
        QCOMPARE(f.buttonExit, (Rect{365, 277, 161, 32}));
        QCOMPARE(f.memo, (Rect{10, 10, 516, 259}));
        // Exit's right edge lines up with the bar's.
        QCOMPARE(f.buttonExit.right(), f.progressBar.right());
    }

    // The width is the largest whole number whose 3.2-fold is still strictly below the bar. 516 /
    // 3.2 = 161.25 gives 161, but 512 / 3.2 is exactly 160 and so gives 159. By the same rule an
    // empty bar gives -1, since 0 is not below 0.
    void buttonWidthIsStrictlyBelowAFifthOfTheBarTimesSixteen_data() {
        QTest::addColumn<int>("bar");
        QTest::addColumn<int>("button");
        QTest::newRow("516") << 516 << 161;
        QTest::newRow("512, a multiple of 16") << 512 << 159;
        QTest::newRow("16") << 16 << 4;
        QTest::newRow("17") << 17 << 5;
        QTest::newRow("0") << 0 << -1;
    }
    void buttonWidthIsStrictlyBelowAFifthOfTheBarTimesSixteen() {
        QFETCH(int, bar);
        QFETCH(int, button);
        QCOMPARE(app::buttonWidthFor(bar), button);
        QVERIFY(button * 3.2 < bar || bar <= 0);
    }

    // The left edge is half the spare width: (1920 - 560) / 2 = 680. The top is four fifths of
    // half the spare height: (1080 - 400) / 2 = 340, and 340 * 4 / 5 = 272. The half is truncated
    // before the four fifths are taken, which matters at 767: 367 / 2 becomes 183 and the top 146.
    void formPosition_data() {
        QTest::addColumn<int>("sw");
        QTest::addColumn<int>("sh");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::newRow("1920x1080") << 1920 << 1080 << 680 << 272;
        QTest::newRow("800x600") << 800 << 600 << 120 << 80;
        QTest::newRow("odd heights truncate") << 1025 << 767 << 232 << 146;  // h = 183: 146.4
        QTest::newRow("screen smaller than the window") << 500 << 300 << -30 << -40;
        // Spare width -1 halves to 0 and spare height -9 to -4, whose four fifths, -3.2, become
        // -3. Rounding down instead would give -1 and -4.
        QTest::newRow("negative halves truncate toward zero") << 559 << 391 << 0 << -3;
    }
    void formPosition() {
        QFETCH(int, sw);
        QFETCH(int, sh);
        QFETCH(int, x);
        QFETCH(int, y);
        QCOMPARE(app::formPosition(sw, sh, 560, 400), (app::Point{x, y}));
    }

    // The window is moved but never resized. Past the right edge it goes back to 1000 - 300 = 700,
    // past the bottom to 700 - 200 = 500.
    void fitToWorkArea_data() {
        QTest::addColumn<Rect>("window");
        QTest::addColumn<Rect>("fitted");
        // Work area 0, 0, 1000 x 700 (a task bar below it).
        QTest::newRow("inside stays") << Rect{100, 100, 300, 200} << Rect{100, 100, 300, 200};
        QTest::newRow("touching the edges stays") << Rect{700, 500, 300, 200} << Rect{700, 500, 300, 200};
        QTest::newRow("past the right") << Rect{800, 100, 300, 200} << Rect{700, 100, 300, 200};
        QTest::newRow("past the bottom") << Rect{100, 600, 300, 200} << Rect{100, 500, 300, 200};
        QTest::newRow("past the left and top") << Rect{-50, -20, 300, 200} << Rect{0, 0, 300, 200};
        QTest::newRow("past the bottom-right corner") << Rect{900, 650, 300, 200} << Rect{700, 500, 300, 200};
        // Lining up the right edge would put the left at 1000 - 1200 = -200, and the bottom would
        // put the top at -200 too. The left and top limits have the last word and bring both to 0,
        // so the window's start stays visible.
        QTest::newRow("wider and taller: left and top win") << Rect{-10, 30, 1200, 900} << Rect{0, 0, 1200, 900};
    }
    void fitToWorkArea() {
        QFETCH(Rect, window);
        QFETCH(Rect, fitted);
        QCOMPARE(app::fitToWorkArea(window, Rect{0, 0, 1000, 700}), fitted);
    }

    // The far edges are origin plus size: 64 + 1856 = 1920 and 32 + 1048 = 1080. A 200 x 100
    // window therefore stops at 1720, 980; taking the area's width for its right edge would stop
    // it 64 too early.
    void fitToAWorkAreaAwayFromTheOrigin() {
        // A panel on the left and top: the work area starts at 64, 32.
        const Rect area{64, 32, 1856, 1048};
        QCOMPARE(app::fitToWorkArea(Rect{10, 10, 200, 100}, area), (Rect{64, 32, 200, 100}));
        QCOMPARE(app::fitToWorkArea(Rect{1900, 1000, 200, 100}, area), (Rect{1720, 980, 200, 100}));
    }

    // Half the difference in size is added to the owner's corner: (560 - 301) / 2 = 129 and 100 +
    // 129 = 229; (400 - 151) / 2 = 124 and 50 + 124 = 174. Only the position changes.
    void centreOverTheOwner() {
        QCOMPARE(app::centreOver(Rect{0, 0, 301, 151}, Rect{100, 50, 560, 400}), (Rect{229, 174, 301, 151}));
        // Larger than its owner: the divisions truncate toward zero.
        QCOMPARE(app::centreOver(Rect{0, 0, 601, 401}, Rect{0, 0, 560, 400}), (Rect{-20, 0, 601, 401}));
    }

    // Every metric has its own value, so one used in another's place shows up in the result. The
    // button is twice as high as its caption, 2 * 15 = 30, and the 15 returns as the gap between
    // the buttons and as the margin below them: 108 + 30 + 15 = 153.
    void portDialogLayout() {
        app::DialogMetrics m;
        m.hW = 16;
        m.wWW = 24;
        m.wField = 70;
        m.hFieldSample = 17;
        m.wNotice = 210;
        m.hNotice = 16;
        m.wButton = 64;
        m.hOkCaption = 15;
        const app::DialogLayout d = app::layoutPortDialog(m);
        QCOMPARE(d.notice, (Rect{16, 16, 210, 16}));
        QCOMPARE(d.field, (Rect{40, 40, 70, 17}));             // 16 + 16 + 16 / 2
        QCOMPARE(d.cancel, (Rect{162, 108, 64, 30}));          // right edge on the notice's
        QCOMPARE(d.ok, (Rect{162 - 64 - 15, 108, 64, 30}));    // half a button height apart
        QCOMPARE(d.clientWidth, 2 * 16 + 210);
        QCOMPARE(d.clientHeight, 108 + 45);
        // Only the caption height changes here, so the buttons keep their top at 108 while OK
        // moves to 162 - 64 - 11 = 87 and the client height becomes 108 + 22 + 11 = 141.
        m.hOkCaption = 11;  // odd button height: the halves truncate
        const app::DialogLayout odd = app::layoutPortDialog(m);
        QCOMPARE(odd.ok.left, 162 - 64 - 11);
        QCOMPARE(odd.clientHeight, 108 + 33);
    }

    // Reads blanks, one optional sign, then digits up to the first other character, and ignores
    // the rest. Text without a number gives 0, so a caller can't tell it from a typed "0".
    void leadingNumber_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        QTest::newRow("256") << "256" << 256;
        QTest::newRow("leading blank") << " 7" << 7;
        QTest::newRow("tab and CR around") << "\t9\r" << 9;
        QTest::newRow("trailing letters") << "12x" << 12;
        QTest::newRow("leading letters") << "x12" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("blanks only") << "   " << 0;
        QTest::newRow("minus") << "-1" << -1;
        QTest::newRow("plus") << "+5" << 5;
        QTest::newRow("sign alone") << "-" << 0;
        QTest::newRow("blank after the sign") << "- 5" << 0;
        QTest::newRow("inner blank ends the digits") << "1 2" << 1;
        QTest::newRow("huge saturates") << "99999999999" << 2147483647;
        // The smallest int is written as a subtraction because 2147483648 does not fit an int, and
        // negating that literal would give a wider type than the column holds.
        QTest::newRow("huge negative saturates") << "-99999999999" << -2147483647 - 1;
    }
    void leadingNumber() {
        QFETCH(QString, text);
        QFETCH(int, number);
        QCOMPARE(app::leadingNumber(text.toStdString()), number);
    }

    // Stricter than leadingNumber: after the leading blanks the whole text has to be the number.
    // "10 " is refused where the other would return 10, and 2147483648 is refused, not saturated.
    void decimalNumber_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("number");
        QTest::newRow("560") << "560" << true << 560;
        QTest::newRow("leading blanks") << "  10" << true << 10;
        QTest::newRow("negative") << "-3" << true << -3;
        QTest::newRow("largest") << "2147483647" << true << 2147483647;
        QTest::newRow("smallest") << "-2147483648" << true << -2147483647 - 1;
        QTest::newRow("too large") << "2147483648" << false << 0;
        QTest::newRow("trailing blank") << "10 " << false << 0;
        QTest::newRow("miss text") << "**** ERROR !!! ****" << false << 0;
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("sign alone") << "+" << false << 0;
        QTest::newRow("hex") << "0x10" << false << 0;
    }
    void decimalNumber() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, number);
        const auto n = app::decimalNumber(text.toStdString());
        QCOMPARE(n.has_value(), valid);
        // The number in the invalid rows is only a filler. Reading an empty optional is undefined,
        // so the value is compared only where one is expected.
        if (valid) QCOMPARE(*n, number);
    }

    void menuListOfTheBuiltInShape() {
        const std::vector<std::string> lines = {"+&File", " +&Open", " +E&xit", "+&COM Port", " +COM &1", " +COM &2",
                                                " +COM &3", " +COM &4", " +&More...", "", "+After the end"};
        // `at` throws past the last line, so a parser that misses the end of the list fails here.
        // The empty line, number 9, ends it, which leaves nine entries and keeps "+After the end"
        // out.
        const auto entries = app::parseMenuList([&](int n) { return lines.at(static_cast<std::size_t>(n)); });
        QCOMPARE(entries.size(), std::size_t(9));
        // A parent is an index into the entries themselves, with -1 for the bar: 0 is "&File" and
        // 3 is "&COM Port".
        const int parents[] = {-1, 0, 0, -1, 3, 3, 3, 3, 3};
        for (std::size_t i = 0; i < entries.size(); ++i) {
            QCOMPARE(entries[i].parent, parents[i]);
            QCOMPARE(entries[i].depth, parents[i] < 0 ? 0 : 1);
        }
        QCOMPARE(entries[2].caption, std::string("E&xit"));
        QCOMPARE(entries[8].caption, std::string("&More..."));
    }

    // The depth is the number of leading blanks, limited to one more than the entry before, and
    // the caption starts after depth + 1 characters. "   +Jumps" is held to depth 1, so two
    // characters go and " +Jumps" is left; " +Child,hint" loses its blank and plus, and everything
    // from the comma on.
    void menuListDepthRules() {
        const std::vector<std::string> lines = {
            "  +Top",          // the first entry is on the bar whatever its indentation
            "   +Jumps",       // at most one level below the entry before: depth 1, caption keeps " +"
            " +Child,hint",    // caption cut at ","
            "  +Grandchild",   // depth 2 under "Child"
            "+Second",         // back on the bar
            " +Under second",  // under the most recent depth-0 entry
            "no plus here",    // ends the list
        };
        const auto e = app::parseMenuList([&](int n) { return lines.at(static_cast<std::size_t>(n)); });
        QCOMPARE(e.size(), std::size_t(6));
        QCOMPARE(e[0].depth, 0);
        QCOMPARE(e[0].caption, std::string(" +Top"));
        QCOMPARE(e[1].depth, 1);
        QCOMPARE(e[1].parent, 0);
        QCOMPARE(e[1].caption, std::string(" +Jumps"));
        QCOMPARE(e[2].caption, std::string("Child"));
        QCOMPARE(e[3].depth, 2);
        QCOMPARE(e[3].parent, 2);
        QCOMPARE(e[4].parent, -1);
        QCOMPARE(e[5].parent, 4);
    }

    void menuListLimits() {
        // 150 lines: only 100 entries have items.
        auto flat = app::parseMenuList([](int) { return std::string("+x"); });
        QCOMPARE(flat.size(), std::size_t(100));
        // A staircase deeper than 64 levels stops growing at depth 63.
        auto deep = app::parseMenuList([](int n) { return std::string(static_cast<std::size_t>(n), ' ') + "+d"; });
        QCOMPARE(deep[63].depth, 63);
        QCOMPARE(deep[64].depth, 63);
        QCOMPARE(deep[64].parent, 62);
        // The miss text has no "+": an empty menu.
        QVERIFY(app::parseMenuList([](int) { return std::string("**** ERROR !!! ****"); }).empty());
    }

    // The marker is the line that follows the "#Sys_Ovl" key. It is compared whole and with regard
    // to case, so a trailing blank is enough to refuse it.
    void textMarker_data() {
        QTest::addColumn<QString>("marker");
        QTest::addColumn<bool>("ok");
        QTest::newRow("exact") << "OVL" << true;
        QTest::newRow("lower case") << "ovl" << false;
        QTest::newRow("trailing blank") << "OVL " << false;
        QTest::newRow("empty") << "" << false;
    }
    void textMarker() {
        QFETCH(QString, marker);
        QFETCH(bool, ok);
        // The array below points into this string, so it is declared before the text object and
        // outlives it.
        const std::string m = marker.toStdString();
        const char* lines[] = {"#Sys_Ovl", m.c_str(), "#End_Of_Ovl"};
        clsGTex text;
        text.attach(lines, 3);
        QCOMPARE(app::textMarkerOk(text), ok);
        // No marker key at all.
        const char* none[] = {"#Sys_AppTitle", "KT-6143R", "#End_Of_Ovl"};
        clsGTex without;
        without.attach(none, 3);
        QVERIFY(!app::textMarkerOk(without));
    }

    // What follows the last slash is the name; a path without a slash is returned whole.
    void fatalBoxCaptionIsTheExecutablesFileName() {
        QCOMPARE(app::executableFileName("/usr/bin/kt6143r"), std::string("kt6143r"));
        QCOMPARE(app::executableFileName("kt6143r"), std::string("kt6143r"));
        QCOMPARE(app::executableFileName(""), std::string());
    }

    // Options the program knows are taken out, and the others stay in `rest` in their order behind
    // the program name, so that "-platform offscreen" is still there for Qt. Each --shot adds an
    // entry. A plain number before the colon is a state, and a leading p makes it a progress
    // value: "p128:half.png" gives {true, 128}.
    void commandLine() {
        auto r = app::parseOptions({"kt6143r", "--simulate", "--trace", "/tmp/t.log", "-platform", "offscreen",
                                    "--shot", "7:ready.png", "--shot", "p128:half.png", "--quit-when", "39",
                                    "--port", "12", "--auto-start"});
        QVERIFY2(r.error.empty(), r.error.c_str());
        QVERIFY(r.options.simulate);
        QCOMPARE(r.options.traceFile, std::string("/tmp/t.log"));
        QCOMPARE(r.options.rest, (std::vector<std::string>{"kt6143r", "-platform", "offscreen"}));
        QCOMPARE(r.options.shots.size(), std::size_t(2));
        QCOMPARE(r.options.shots[1].when, (app::When{true, 128}));
        QCOMPARE(r.options.shots[1].file, std::string("half.png"));
        QCOMPARE(*r.options.quitWhen, (app::When{false, 39}));
        QCOMPARE(*r.options.port, 12);
        QVERIFY(r.options.autoStart);
    }

    // Each row holds a single mistake. The numeric ones lie just past their limit: state 39 is
    // accepted in the test above and 40 is refused here.
    void commandLineErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("trace without file") << QStringList{"--trace"};
        QTest::newRow("port out of range") << QStringList{"--port", "257"};
        QTest::newRow("port not a number") << QStringList{"--port", "x"};
        QTest::newRow("shot without file") << QStringList{"--shot", "7:"};
        QTest::newRow("shot without when") << QStringList{"--shot", "ready.png"};
        QTest::newRow("no such state") << QStringList{"--quit-when", "40"};
        QTest::newRow("progress past 255") << QStringList{"--quit-when", "p256"};
    }
    void commandLineErrors() {
        QFETCH(QStringList, args);
        // parseOptions expects the program name in front, as in argv. Without it the option under
        // test would stand in the name's place.
        std::vector<std::string> v{"kt6143r"};
        for (const QString& a : args) v.push_back(a.toStdString());
        QVERIFY(!app::parseOptions(v).error.empty());
    }
};

QTEST_APPLESS_MAIN(GeometryTest)
#include "geometry_test.moc"
