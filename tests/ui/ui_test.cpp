// The windows' arithmetic: layout, placement, the dialog, number reading,
// the menu list, the command line and the start-up checks. None of it needs
// a toolkit.
#include <gtest/gtest.h>

#include <ostream>

#include "platform/paths.h"
#include "text/textStore.h"
#include "ui/geometry.h"
#include "ui/menuList.h"
#include "ui/options.h"
#include "ui/script.h"
#include "ui/startup.h"

namespace ui {
// Failure messages show the rectangle, not its bytes.
void PrintTo(const Rect& r, std::ostream* os) {
    *os << "{" << r.left << ", " << r.top << ", " << r.width << ", " << r.height << "}";
}
}  // namespace ui

using ui::Rect;

namespace {

TEST(FormLayout, WorkedExample) {
    const ui::FormLayout f = ui::layoutForm(554, 356);
    EXPECT_EQ(f.outerPanel, (Rect{3, 3, 548, 350}));
    EXPECT_EQ(f.mainPanel, (Rect{9, 9, 536, 338}));
    EXPECT_EQ(f.progressBar, (Rect{10, 314, 516, 16}));
    EXPECT_EQ(f.buttonStart, (Rect{10, 277, 161, 32}));
    EXPECT_EQ(f.buttonCancel, (Rect{187, 277, 161, 32}));
    EXPECT_EQ(f.buttonExit, (Rect{365, 277, 161, 32}));
    EXPECT_EQ(f.log, (Rect{10, 10, 516, 259}));
    // Exit's right edge lines up with the bar's.
    EXPECT_EQ(f.buttonExit.right(), f.progressBar.right());
}

TEST(FormLayout, ButtonWidthIsStrictlyBelowAFifthOfTheBarTimesSixteen) {
    struct Case {
        const char* name;
        int bar, button;
    };
    const Case cases[] = {
        {"516", 516, 161}, {"512, a multiple of 16", 512, 159}, {"16", 16, 4}, {"17", 17, 5}, {"0", 0, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::buttonWidthFor(c.bar), c.button) << c.name;
        EXPECT_TRUE(c.button * 3.2 < c.bar || c.bar <= 0) << c.name;
    }
}

TEST(Placement, FormPosition) {
    struct Case {
        const char* name;
        int sw, sh, x, y;
    };
    const Case cases[] = {
        {"1920x1080", 1920, 1080, 680, 272},
        {"800x600", 800, 600, 120, 80},
        {"odd heights truncate", 1025, 767, 232, 146},  // h = 183: 146.4
        {"screen smaller than the window", 500, 300, -30, -40},
        {"negative halves truncate toward zero", 559, 391, 0, -3},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::formPosition(c.sw, c.sh, 560, 400), (ui::Point{c.x, c.y})) << c.name;
}

TEST(Placement, fitDialogToWorkArea) {
    struct Case {
        const char* name;
        Rect window, fitted;
    };
    // Work area 0, 0, 1000 x 700 (a task bar below it).
    const Case cases[] = {
        {"inside stays", {100, 100, 300, 200}, {100, 100, 300, 200}},
        {"touching the edges stays", {700, 500, 300, 200}, {700, 500, 300, 200}},
        {"past the right", {800, 100, 300, 200}, {700, 100, 300, 200}},
        {"past the bottom", {100, 600, 300, 200}, {100, 500, 300, 200}},
        {"past the left and top", {-50, -20, 300, 200}, {0, 0, 300, 200}},
        {"past the bottom-right corner", {900, 650, 300, 200}, {700, 500, 300, 200}},
        {"wider and taller: left and top win", {-10, 30, 1200, 900}, {0, 0, 1200, 900}},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::fitToWorkArea(c.window, Rect{0, 0, 1000, 700}), c.fitted) << c.name;
}

TEST(Placement, FitToAWorkAreaAwayFromTheOrigin) {
    // A panel on the left and top: the work area starts at 64, 32.
    const Rect area{64, 32, 1856, 1048};
    EXPECT_EQ(ui::fitToWorkArea(Rect{10, 10, 200, 100}, area), (Rect{64, 32, 200, 100}));
    EXPECT_EQ(ui::fitToWorkArea(Rect{1900, 1000, 200, 100}, area), (Rect{1720, 980, 200, 100}));
}

TEST(Placement, CentreOverTheOwner) {
    EXPECT_EQ(ui::centreOver(Rect{0, 0, 301, 151}, Rect{100, 50, 560, 400}), (Rect{229, 174, 301, 151}));
    // Larger than its owner: the divisions truncate toward zero.
    EXPECT_EQ(ui::centreOver(Rect{0, 0, 601, 401}, Rect{0, 0, 560, 400}), (Rect{-20, 0, 601, 401}));
}

TEST(PortDialog, Layout) {
    ui::DialogMetrics m;
    m.hW = 16;
    m.wWW = 24;
    m.wField = 70;
    m.hFieldSample = 17;
    m.wNotice = 210;
    m.hNotice = 16;
    m.wButton = 64;
    m.hOkCaption = 15;
    const ui::DialogLayout d = ui::layoutPortDialog(m);
    EXPECT_EQ(d.notice, (Rect{16, 16, 210, 16}));
    EXPECT_EQ(d.field, (Rect{40, 40, 70, 17}));           // 16 + 16 + 16 / 2
    EXPECT_EQ(d.cancel, (Rect{162, 108, 64, 30}));        // right edge on the notice's
    EXPECT_EQ(d.ok, (Rect{162 - 64 - 15, 108, 64, 30}));  // half a button height apart
    EXPECT_EQ(d.clientWidth, 2 * 16 + 210);
    EXPECT_EQ(d.clientHeight, 108 + 45);
    m.hOkCaption = 11;  // odd button height: the halves truncate
    const ui::DialogLayout odd = ui::layoutPortDialog(m);
    EXPECT_EQ(odd.ok.left, 162 - 64 - 11);
    EXPECT_EQ(odd.clientHeight, 108 + 33);

    // The device line under the field: the same formula, every part below
    // the field moved down by the line's height, the width unchanged.
    m.hOkCaption = 15;
    m.hDeviceLine = 16;
    const ui::DialogLayout lined = ui::layoutPortDialog(m);
    EXPECT_EQ(lined.field, d.field);
    EXPECT_EQ(lined.deviceLine, (Rect{16, 57 + 8, 210, 16}));  // half a W below the field, as wide as the notice
    EXPECT_EQ(lined.cancel, (Rect{162, 108 + 16, 64, 30}));
    EXPECT_EQ(lined.ok, (Rect{162 - 64 - 15, 108 + 16, 64, 30}));
    EXPECT_EQ(lined.clientWidth, d.clientWidth);
    EXPECT_EQ(lined.clientHeight, d.clientHeight + 16);

    // The field's frame: the field grows by it, downwards; the device line
    // follows the field, the buttons stay where the text line puts them.
    m.hFieldBorder = 8;
    const ui::DialogLayout framed = ui::layoutPortDialog(m);
    EXPECT_EQ(framed.field, (Rect{40, 40, 70, 17 + 8}));
    EXPECT_EQ(framed.deviceLine, (Rect{16, 65 + 8, 210, 16}));
    EXPECT_EQ(framed.cancel, lined.cancel);
    EXPECT_EQ(framed.ok, lined.ok);
    EXPECT_EQ(framed.clientHeight, lined.clientHeight);
}

TEST(Numbers, LeadingNumber) {
    struct Case {
        const char* text;
        int number;
    };
    const Case cases[] = {
        {"256", 256},
        {" 7", 7},                               // leading blank
        {"\t9\r", 9},                            // tab and CR around
        {"12x", 12},                             // trailing letters
        {"x12", 0},                              // leading letters
        {"", 0},
        {"   ", 0},
        {"-1", -1},
        {"+5", 5},
        {"-", 0},                                // sign alone
        {"- 5", 0},                              // blank after the sign
        {"1 2", 1},                              // an inner blank ends the digits
        {"99999999999", 2147483647},             // saturates
        {"-99999999999", -2147483647 - 1},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::leadingNumber(c.text), c.number) << '"' << c.text << '"';
}

TEST(Numbers, DecimalNumber) {
    struct Case {
        const char* text;
        bool valid;
        int number;
    };
    const Case cases[] = {
        {"560", true, 560},
        {"  10", true, 10},
        {"-3", true, -3},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},  // too large
        {"10 ", false, 0},         // trailing blank
        {"**** ERROR !!! ****", false, 0},
        {"", false, 0},
        {"+", false, 0},
        {"0x10", false, 0},
    };
    for (const Case& c : cases) {
        const auto n = ui::decimalNumber(c.text);
        EXPECT_EQ(n.has_value(), c.valid) << '"' << c.text << '"';
        if (c.valid && n) {
            EXPECT_EQ(*n, c.number) << '"' << c.text << '"';
        }
    }
}

TEST(MenuList, TheBuiltInShape) {
    const std::vector<std::string> lines = {"+&File", " +&Open", " +E&xit", "+&COM Port", " +COM &1", " +COM &2",
                                            " +COM &3", " +COM &4", " +&More...", "", "+After the end"};
    const auto entries = ui::parseMenuList([&](int n) { return lines.at(static_cast<std::size_t>(n)); });
    ASSERT_EQ(entries.size(), std::size_t(9));
    const int parents[] = {-1, 0, 0, -1, 3, 3, 3, 3, 3};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].parent, parents[i]) << i;
        EXPECT_EQ(entries[i].depth, parents[i] < 0 ? 0 : 1) << i;
    }
    EXPECT_EQ(entries[2].caption, "E&xit");
    EXPECT_EQ(entries[8].caption, "&More...");
}

TEST(MenuList, DepthRules) {
    const std::vector<std::string> lines = {
        "  +Top",          // the first entry is on the bar whatever its indentation
        "   +Jumps",       // at most one level below the entry before: depth 1, caption keeps " +"
        " +Child,hint",    // caption cut at ","
        "  +Grandchild",   // depth 2 under "Child"
        "+Second",         // back on the bar
        " +Under second",  // under the most recent depth-0 entry
        "no plus here",    // ends the list
    };
    const auto e = ui::parseMenuList([&](int n) { return lines.at(static_cast<std::size_t>(n)); });
    ASSERT_EQ(e.size(), std::size_t(6));
    EXPECT_EQ(e[0].depth, 0);
    EXPECT_EQ(e[0].caption, " +Top");
    EXPECT_EQ(e[1].depth, 1);
    EXPECT_EQ(e[1].parent, 0);
    EXPECT_EQ(e[1].caption, " +Jumps");
    EXPECT_EQ(e[2].caption, "Child");
    EXPECT_EQ(e[3].depth, 2);
    EXPECT_EQ(e[3].parent, 2);
    EXPECT_EQ(e[4].parent, -1);
    EXPECT_EQ(e[5].parent, 4);
}

TEST(MenuList, Limits) {
    // 150 lines: only 100 entries have items.
    auto flat = ui::parseMenuList([](int) { return std::string("+x"); });
    EXPECT_EQ(flat.size(), std::size_t(100));
    // A staircase deeper than 64 levels stops growing at depth 63.
    auto deep = ui::parseMenuList([](int n) { return std::string(static_cast<std::size_t>(n), ' ') + "+d"; });
    ASSERT_GT(deep.size(), std::size_t(64));
    EXPECT_EQ(deep[63].depth, 63);
    EXPECT_EQ(deep[64].depth, 63);
    EXPECT_EQ(deep[64].parent, 62);
    // The miss text has no "+": an empty menu.
    EXPECT_TRUE(ui::parseMenuList([](int) { return std::string("**** ERROR !!! ****"); }).empty());
}

TEST(Startup, TextMarker) {
    struct Case {
        const char* marker;
        bool ok;
    };
    const Case cases[] = {{"OVL", true}, {"ovl", false}, {"OVL ", false}, {"", false}};
    for (const Case& c : cases) {
        const char* lines[] = {"#Sys_Ovl", c.marker, "#End_Of_Ovl"};
        text::TextStore text;
        text.attach(lines, 3);
        EXPECT_EQ(ui::textMarkerOk(text), c.ok) << '"' << c.marker << '"';
    }
    // No marker key at all.
    const char* none[] = {"#Sys_AppTitle", "KT-6143R", "#End_Of_Ovl"};
    text::TextStore without;
    without.attach(none, 3);
    EXPECT_FALSE(ui::textMarkerOk(without));
}

TEST(Startup, FatalBoxCaptionIsTheExecutablesFileName) {
    EXPECT_EQ(ui::executableFileName("/usr/bin/kt6143r"), "kt6143r");
    EXPECT_EQ(ui::executableFileName("kt6143r"), "kt6143r");
    EXPECT_EQ(ui::executableFileName(""), "");
    // The system's own separator (a backslash on Windows) ends the directory.
    EXPECT_EQ(ui::executableFileName(std::string("bin") + platform::pathSeparator() + "kt6143r.exe"), "kt6143r.exe");
}

TEST(CommandLine, EveryOption) {
    auto r = ui::parseOptions({"kt6143r", "--simulate", "--trace", "/tmp/t.log", "-platform", "offscreen", "--shot",
                               "7:ready.png", "--shot", "p128:half.png", "--quit-when", "39", "--port", "12",
                               "--auto-start", "--shot-dialog", "7:dialog.png", "--connect-attempts", "0",
                               "--wait-for-port"});
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_TRUE(r.options.simulate);
    EXPECT_EQ(r.options.traceFile, "/tmp/t.log");
    EXPECT_EQ(r.options.rest, (std::vector<std::string>{"kt6143r", "-platform", "offscreen"}));
    ASSERT_EQ(r.options.shots.size(), std::size_t(3));
    EXPECT_EQ(r.options.shots[1].when, (ui::When{true, 128}));
    EXPECT_EQ(r.options.shots[1].file, "half.png");
    EXPECT_FALSE(r.options.shots[1].portDialog);
    EXPECT_EQ(r.options.shots[2].file, "dialog.png");
    EXPECT_TRUE(r.options.shots[2].portDialog);
    ASSERT_TRUE(r.options.quitWhen);
    EXPECT_EQ(*r.options.quitWhen, (ui::When{false, 39}));
    ASSERT_TRUE(r.options.port);
    EXPECT_EQ(*r.options.port, 12);
    EXPECT_TRUE(r.options.autoStart);
    EXPECT_EQ(r.options.connectAttempts, 0);
    EXPECT_EQ(r.options.waitForPort, true);
    const auto none = ui::parseOptions({"kt6143r"});
    EXPECT_FALSE(none.options.connectAttempts);
    EXPECT_FALSE(none.options.waitForPort);
}

TEST(CommandLine, SimulateTakesFaultRows) {
    const auto bare = ui::parseOptions({"kt6143r", "--simulate"});
    EXPECT_TRUE(bare.options.simulate);
    EXPECT_EQ(bare.options.faults, "");
    const auto faulty = ui::parseOptions({"kt6143r", "--simulate=silent@block:3,delay@sync=20"});
    ASSERT_TRUE(faulty.error.empty()) << faulty.error;
    EXPECT_TRUE(faulty.options.simulate);
    EXPECT_EQ(faulty.options.faults, "silent@block:3,delay@sync=20");
    EXPECT_EQ(faulty.options.rest, (std::vector<std::string>{"kt6143r"}));  // not the toolkit's
}

TEST(CommandLine, Errors) {
    const std::vector<std::vector<std::string>> cases = {
        {"--trace"},                  // trace without file
        {"--port", "257"},            // port out of range
        {"--port", "x"},              // port not a number
        {"--shot", "7:"},             // shot without file
        {"--shot", "ready.png"},      // shot without when
        {"--shot-dialog", "7"},       // dialog shot without file
        {"--quit-when", "40"},        // no such state
        {"--quit-when", "p256"},      // progress past 255
        {"--connect-attempts"},       // no number
        {"--connect-attempts", "-1"}, // below 0
        {"--connect-attempts", "x"},  // not a number
    };
    for (const auto& args : cases) {
        std::vector<std::string> v{"kt6143r"};
        v.insert(v.end(), args.begin(), args.end());
        EXPECT_FALSE(ui::parseOptions(v).error.empty()) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    }
}

TEST(Script, ActsOnceEachAtTheMomentsAskedFor) {
    const auto parsed = ui::parseOptions({"kt6143r", "--shot", "7:ready.bmp", "--shot", "p128:half.bmp",
                                          "--auto-start", "--quit-when", "p132"});
    ASSERT_TRUE(parsed.error.empty()) << parsed.error;
    ui::Script script(parsed.options);
    ASSERT_TRUE(script.active());

    // Ready entered by the engine but not yet rendered: nothing yet.
    auto files = [](const ui::Script::Actions& a) {
        std::vector<std::string> f;
        for (const ui::Shot& s : a.shots) f.push_back(s.file);
        return f;
    };
    auto a = script.afterTick({3, 7, 0});
    EXPECT_TRUE(a.shots.empty());
    EXPECT_FALSE(a.pressOk);
    // Ready shown: its picture, then OK.
    a = script.afterTick({7, 7, 0});
    EXPECT_EQ(files(a), (std::vector<std::string>{"ready.bmp"}));
    EXPECT_TRUE(a.pressOk);
    EXPECT_FALSE(a.quit);
    // Ready again later (after the write): OK is not pressed twice.
    a = script.afterTick({7, 7, 0});
    EXPECT_TRUE(a.shots.empty());
    EXPECT_FALSE(a.pressOk);
    // A progress is reached when passed, not only when met exactly.
    a = script.afterTick({33, 33, 131});
    EXPECT_EQ(files(a), (std::vector<std::string>{"half.bmp"}));
    EXPECT_FALSE(a.quit);
    a = script.afterTick({33, 33, 140});
    EXPECT_TRUE(a.quit);
    EXPECT_FALSE(script.afterTick({33, 33, 141}).quit);

    EXPECT_FALSE(ui::Script(ui::parseOptions({"kt6143r", "--simulate"}).options).active());
}

}  // namespace
