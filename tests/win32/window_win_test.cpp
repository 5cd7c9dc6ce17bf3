// The Win32 main window under wine, driven by window messages: start-up to
// Ready, its layout and menu, a whole write into the simulated radio and a
// cancel during the blocks (both in virtual time), the COM menu's check
// marks, the COM port dialog with its real range box, and the tick thread
// with the way the program ends from inside a tick's real error box.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "app/win32/gangWindow.h"
#include "app/win32/stopPoke.h"
#include "platform/console.h"
#include "platform/win/messageBox_win.h"
#include "shell/statusDisplay.h"
#include "sim/faults.h"
#include "sim/radio.h"
#include "ui/geometry.h"
#include "ui/tickLoop.h"
#include "../common/expectedLog.h"
#include "windowFixture.h"

using win32test::BoxRecorder;
using win32test::WindowFixture;

namespace {

using expected::readyBlock;
using expected::startup;

std::string sumLine(app::win32::MainWindow& form) { return expected::sumLine(form.engine()); }

// An opener for a simulated radio that lives as long as the test.
PortOpener simOpener(sim::Radio& radio) {
    return [&radio](std::int32_t) { return PortTarget{radio.connect(), "sim"}; };
}

// Where a control sits in its parent's client area.
ui::Rect placeOf(HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

std::string menuText(HMENU menu, UINT position) {
    char buf[64] = {};
    GetMenuStringA(menu, position, buf, sizeof buf, MF_BYPOSITION);
    return buf;
}

const std::string kComOpenError =
    "Error \r\nCannot open COM port.\r\n\r\nCheck the following:\r\n\r\n- The COM port settings.";

}  // namespace

TEST(Win32Window, StartsUpToReadyLaidOutFromTheText) {
    BoxRecorder boxes;
    WindowFixture f;
    ASSERT_TRUE(f.form) << f.error;
    app::win32::MainWindow& w = *f.form;
    EXPECT_EQ(w.log().text(), startup(f.text()));

    // Outer size from the text, placed on the screen as the text's rule says.
    RECT outer, client;
    GetWindowRect(w.handle(), &outer);
    GetClientRect(w.handle(), &client);
    ASSERT_EQ(w.dpi(), 96);
    EXPECT_EQ(outer.right - outer.left, 560);
    EXPECT_EQ(outer.bottom - outer.top, 400);
    const ui::Point p = ui::formPosition(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), 560, 400);
    EXPECT_EQ(outer.left, p.x);
    EXPECT_EQ(outer.top, p.y);
    // Every control where the layout puts it for this client area.
    const ui::FormLayout l = ui::layoutForm(client.right, client.bottom);
    EXPECT_EQ(placeOf(w.outerPanel), l.outerPanel);
    EXPECT_EQ(placeOf(w.mainPanel), l.mainPanel);
    EXPECT_EQ(placeOf(w.progressBar), l.progressBar);
    EXPECT_EQ(placeOf(w.startButton), l.buttonStart);
    EXPECT_EQ(placeOf(w.cancelButton), l.buttonCancel);
    EXPECT_EQ(placeOf(w.exitButton), l.buttonExit);
    EXPECT_EQ(placeOf(w.logEdit), l.log);
    EXPECT_EQ(GetParent(w.startButton), w.mainPanel);
    EXPECT_EQ(win32test::textOf(w.startButton), "OK");
    EXPECT_EQ(win32test::textOf(w.cancelButton), "Cancel");
    EXPECT_EQ(win32test::textOf(w.exitButton), "Exit");
    EXPECT_FALSE(GetWindowLongA(w.handle(), GWL_STYLE) & (WS_MAXIMIZEBOX | WS_THICKFRAME));

    // The fonts of the text, in the text's size.
    LOGFONTA lf{};
    GetObjectA(reinterpret_cast<HFONT>(SendMessageA(w.logEdit, WM_GETFONT, 0, 0)), sizeof lf, &lf);
    EXPECT_STREQ(lf.lfFaceName, "Arial");
    EXPECT_EQ(lf.lfHeight, -MulDiv(10, 96, 72));
    EXPECT_EQ(SendMessageA(w.exitButton, WM_GETFONT, 0, 0), SendMessageA(w.logEdit, WM_GETFONT, 0, 0));

    // The menu bar offers "&COM Port" alone; File stays out.
    HMENU bar = w.menu();
    ASSERT_EQ(GetMenuItemCount(bar), 1);
    EXPECT_EQ(menuText(bar, 0), "&COM Port");
    HMENU com = GetSubMenu(bar, 0);
    ASSERT_EQ(GetMenuItemCount(com), 5);
    const char* captions[] = {"COM &1", "COM &2", "COM &3", "COM &4", "&More..."};
    for (UINT i = 0; i < 5; ++i) {
        EXPECT_EQ(menuText(com, i), captions[i]);
        EXPECT_EQ(GetMenuItemID(com, static_cast<int>(i)),
                  static_cast<UINT>(app::win32::MainWindow::menuCommand(4 + static_cast<int>(i))));
    }

    ASSERT_TRUE(f.toReady());
    EXPECT_EQ(w.log().text(), startup(f.text()) + sumLine(w) + "\r\n" + readyBlock(1));
    EXPECT_EQ(app::win32::windowText(w.logEdit), w.log().text());
    EXPECT_EQ(f.title(), "KT-6143R");
    EXPECT_TRUE(IsWindowEnabled(w.startButton));
    EXPECT_FALSE(IsWindowEnabled(w.cancelButton));
    EXPECT_TRUE(IsWindowEnabled(w.exitButton));
    EXPECT_TRUE(f.checked(4));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(Win32Window, CompleteWriteIntoTheSimulatedRadio) {
    BoxRecorder boxes;
    sim::Radio radio;
    WindowFixture f(simOpener(radio));
    ASSERT_TRUE(f.form) << f.error;
    app::win32::MainWindow& w = *f.form;
    ASSERT_TRUE(f.toReady());
    const std::string before = w.log().text();

    f.click(w.startButton);
    EXPECT_EQ(w.engine().state(), 8);
    bool cancelUsable = false;
    std::string fullTitle;
    ASSERT_TRUE(f.tickUntil([&] {
        if (w.engine().state() == 33 && !cancelUsable)
            cancelUsable = IsWindowEnabled(w.cancelButton) && !IsWindowEnabled(w.startButton);
        if (f.bar() == 255) fullTitle = f.title();
        return w.engine().unitCount() == 1 && w.engine().state() == 7 && w.lastState() == 7;
    }));
    EXPECT_TRUE(cancelUsable);
    EXPECT_EQ(fullTitle, "100% - KT-6143R");
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(w.log().text(), before +
                                  "COM Open.....[OK]\r\n"
                                  "Connecting.....[OK]\r\n"
                                  "Pre Processing.....[OK]\r\n"
                                  "Writing ROM Data.....[OK]\r\n"
                                  "Disconnecting.....[OK]\r\n"
                                  "\r\n"
                                  "Completed (No.1).\r\n"
                                  "\r\n" +
                                  readyBlock(2));
    EXPECT_EQ(app::win32::windowText(w.logEdit), w.log().text());
    // Ready's own step zeroes the progress: the bar reads 255 until then.
    EXPECT_EQ(f.bar(), 255);
    f.tick();
    EXPECT_EQ(f.bar(), 0);
    EXPECT_EQ(f.title(), "KT-6143R");
    EXPECT_TRUE(IsWindowEnabled(w.startButton));
    EXPECT_FALSE(IsWindowEnabled(w.cancelButton));

    const auto units = radio.units();
    ASSERT_FALSE(units.empty());
    EXPECT_TRUE(units[0].completed);
    EXPECT_EQ(units[0].flashSum, w.engine().image().sum(0x00000, 0x3FFFF));
    radio.catchUp();
    EXPECT_TRUE(radio.violations().empty());
}

TEST(Win32Window, CancelDuringTheBlocks) {
    BoxRecorder boxes;
    sim::Radio radio;
    WindowFixture f(simOpener(radio));
    ASSERT_TRUE(f.form) << f.error;
    app::win32::MainWindow& w = *f.form;
    ASSERT_TRUE(f.toReady());
    f.click(w.startButton);
    ASSERT_TRUE(f.tickUntil([&] { return w.engine().state() == 33 && w.engine().progress() > 10; }));
    const std::string before = w.log().text();

    f.click(w.cancelButton);
    EXPECT_EQ(w.log().text(), before + "\r\n\r\n* Cancel *\r\n\r\n");
    ASSERT_TRUE(f.toReady());
    EXPECT_EQ(w.log().text(), before + "\r\n\r\n* Cancel *\r\n\r\n" + readyBlock(1));
    EXPECT_EQ(f.bar(), 0);
    EXPECT_EQ(f.title(), "KT-6143R");
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(radio.units().at(0).completed);

    // Cancel with nothing to cancel does nothing, even sent past its disabled state.
    const std::string ready = w.log().text();
    SendMessageA(w.handle(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(w.cancelButton));
    w.onCancelClick();
    EXPECT_EQ(w.log().text(), ready);
}

TEST(Win32Window, ComMenuMovesTheCheckMarkOnlyWhileIdle) {
    BoxRecorder boxes;
    sim::Radio radio;
    WindowFixture f(simOpener(radio));
    ASSERT_TRUE(f.form) << f.error;
    app::win32::MainWindow& w = *f.form;
    ASSERT_TRUE(f.toReady());
    f.chooseMenuItem(6);  // COM &3
    EXPECT_EQ(f.env().portNumber(), 3);
    for (int i = 4; i <= 8; ++i) EXPECT_EQ(f.checked(i), i == 6) << i;

    f.click(w.startButton);
    ASSERT_TRUE(f.tickUntil([&] { return w.engine().state() >= 13; }));
    f.chooseMenuItem(4);  // COM &1 during a write: nothing
    f.tick();
    EXPECT_EQ(f.env().portNumber(), 3);
    EXPECT_TRUE(f.checked(6));
    EXPECT_FALSE(f.checked(4));

    // Ports beyond 4, set elsewhere, tick "&More..." on the next tick.
    const struct {
        int port;
        int item;
    } cases[] = {{4, 7}, {5, 8}, {256, 8}, {1, 4}};
    for (const auto& c : cases) {
        f.env().setPortNumber(c.port);
        f.tick();
        for (int i = 4; i <= 8; ++i) EXPECT_EQ(f.checked(i), i == c.item) << "port " << c.port << " item " << i;
    }
}

TEST(Win32Window, PortDialogRefusesANumberOutOfRangeWithItsBox) {
    WindowFixture f;
    ASSERT_TRUE(f.form) << f.error;
    app::win32::MainWindow& w = *f.form;
    ASSERT_TRUE(f.toReady());
    f.env().setPortNumber(3);
    // The real box, owned by the dialog.
    platform::installMessageBoxHandler(platform::win::messageBoxHandler([&](platform::MessageOwner owner) {
        return owner == platform::MessageOwner::Dialog ? w.portDialog() : nullptr;
    }));

    const DWORD ui = GetCurrentThreadId();
    struct Seen {
        std::string shown, boxCaption, boxText;
        bool boxOwnedByDialog = false, focusBackInField = false, fieldLimit = false, closed = false;
    } seen;
    std::thread user([&] {
        HWND dlg = win32test::waitForWindow([&] {
            HWND d = w.portDialog();
            return d && IsWindowVisible(d) ? d : nullptr;
        });
        if (!dlg) return;
        HWND edit = w.portEdit();
        seen.shown = win32test::textOf(edit);
        seen.fieldLimit = SendMessageA(edit, EM_GETLIMITTEXT, 0, 0) == 4;
        HWND ok = GetDlgItem(dlg, IDOK);
        SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("257"));
        PostMessageA(ok, BM_CLICK, 0, 0);
        HWND box = win32test::waitForWindow([&] { return win32test::openBoxOf(ui); });
        if (!box) return;
        seen.boxCaption = win32test::textOf(box);
        seen.boxText = win32test::childTexts(box);
        seen.boxOwnedByDialog = GetWindow(box, GW_OWNER) == dlg;
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        seen.focusBackInField = win32test::waitForWindow([&] {
                                    GUITHREADINFO info{};
                                    info.cbSize = sizeof info;
                                    return GetGUIThreadInfo(ui, &info) && info.hwndFocus == edit ? edit : nullptr;
                                }) != nullptr;
        // A number with trailing text is taken up to its digits.
        SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("12x"));
        PostMessageA(ok, BM_CLICK, 0, 0);
        seen.closed = win32test::waitForWindow([&] { return IsWindowVisible(dlg) ? nullptr : dlg; }) != nullptr;
        if (!seen.closed) PostMessageA(dlg, WM_CLOSE, 0, 0);
    });
    f.chooseMenuItem(8);  // "&More...": runs the dialog until it closes
    user.join();
    platform::installMessageBoxHandler({});

    EXPECT_EQ(seen.shown, "3");
    EXPECT_TRUE(seen.fieldLimit);
    EXPECT_EQ(seen.boxCaption, "KT-6143R");
    EXPECT_NE(seen.boxText.find("Invalid COM Port number."), std::string::npos) << seen.boxText;
    EXPECT_TRUE(seen.boxOwnedByDialog);
    EXPECT_TRUE(seen.focusBackInField);
    EXPECT_TRUE(seen.closed);
    EXPECT_EQ(f.env().portNumber(), 12);
    EXPECT_TRUE(IsWindowEnabled(w.handle()));  // the main window is usable again
    f.tick();
    EXPECT_TRUE(f.checked(8));
}

TEST(Win32Window, PortDialogIsBuiltFromTextMeasurements) {
    WindowFixture f;
    ASSERT_TRUE(f.form) << f.error;
    app::win32::MainWindow& w = *f.form;
    HWND dlg = w.buildPortDialog();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(win32test::textOf(dlg), "COM Port");
    EXPECT_FALSE(GetWindowLongA(dlg, GWL_STYLE) & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
    HWND ok = GetDlgItem(dlg, IDOK), cancel = GetDlgItem(dlg, IDCANCEL), edit = w.portEdit();
    // Buttons under the field and its device line, half a button apart.
    const ui::Rect okAt = placeOf(ok), cancelAt = placeOf(cancel), fieldAt = placeOf(edit);
    const ui::Rect deviceAt = placeOf(w.portDevice());
    EXPECT_EQ(okAt.top, cancelAt.top);
    EXPECT_EQ(okAt.right() + okAt.height / 2, cancelAt.left);
    EXPECT_GT(deviceAt.top, fieldAt.bottom());
    // The field is its text line plus the 8 px an edit that sizes itself
    // adds; the buttons keep their places from the text line.
    const int textLine = fieldAt.height - 8;
    EXPECT_EQ(cancelAt.top, fieldAt.top + 4 * textLine + deviceAt.height);
    // A margin of TH("W") around the notice; the client area ends one and a
    // half buttons below Cancel's top.
    const ui::Rect noticeAt = placeOf(FindWindowExA(dlg, nullptr, "Static", nullptr));
    EXPECT_EQ(cancelAt.right(), noticeAt.right());
    RECT client;
    GetClientRect(dlg, &client);
    EXPECT_EQ(client.right, 2 * noticeAt.left + noticeAt.width);
    EXPECT_EQ(client.bottom, cancelAt.top + 3 * cancelAt.height / 2);
    // Centred over the main window and inside the work area.
    RECT area, d, m;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    GetWindowRect(dlg, &d);
    GetWindowRect(w.handle(), &m);
    EXPECT_LE(std::abs((d.left + d.right) - (m.left + m.right)), 1);
    EXPECT_LE(std::abs((d.top + d.bottom) - (m.top + m.bottom)), 1);
    EXPECT_GE(d.left, area.left);
    EXPECT_GE(d.top, area.top);
}

TEST(Win32Window, TheTickThreadRunsToReadyAndExitEndsTheProgramFromInsideATicksErrorBox) {
    WindowFixture f({}, WindowFixture::Mode::Threaded);  // no port opens
    ASSERT_TRUE(f.form) << f.error;
    app::win32::MainWindow& w = *f.form;
    f.onQuit = [] { PostQuitMessage(0); };
    ASSERT_TRUE(f.pumpUntil([&] { return w.engine().state() == 7 && w.lastState() == 7; }, 20000));
    ASSERT_TRUE(IsWindowEnabled(w.startButton));

    // The real error box of the failed open; Exit is pressed while it is open.
    HWND application = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    platform::installMessageBoxHandler(
        platform::win::messageBoxHandler([&](platform::MessageOwner) { return application; }));
    const DWORD ui = GetCurrentThreadId();
    std::string boxText;
    bool mainWindowUsable = false;
    std::thread user([&] {
        HWND box = win32test::waitForWindow([&] { return win32test::openBoxOf(ui); }, 20000);
        if (!box) return;
        boxText = win32test::childTexts(box);
        mainWindowUsable = IsWindowEnabled(w.handle()) != FALSE;
        PostMessageA(w.exitButton, BM_CLICK, 0, 0);
        // Should the box not end with the program, close it so the test ends.
        if (win32test::waitForWindow([&] { return IsWindow(box) ? nullptr : box; }, 10000) == nullptr)
            PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    f.click(w.startButton);
    f.pumpUntil([&] { return false; }, 30000);  // until the quit message
    const bool ended = f.quitMessages > 0;
    user.join();
    platform::installMessageBoxHandler({});
    DestroyWindow(application);

    EXPECT_TRUE(ended);
    EXPECT_EQ(f.quitRequests, 1);
    EXPECT_EQ(f.quitMessages, 1);
    EXPECT_NE(boxText.find("Cannot open COM port."), std::string::npos) << boxText;
    EXPECT_TRUE(mainWindowUsable);  // the box belongs to the application, not to the window
    EXPECT_TRUE(w.closing());
    const DWORD start = GetTickCount();
    f.form.reset();  // stops the tick thread, serving a tick still posted
    EXPECT_LT(GetTickCount() - start, 5000u);
}

// Told to stop while a tick's error box is open (the radio answered its
// accept command wrongly; the port is open, its lines on): a closed console
// (its event comes on a thread of the system's) or the session ending
// (WM_ENDSESSION, sent into the box's loop) closes the box, releases the
// radio and ends the program.
TEST(Win32Window, AStopRequestOrTheSessionsEndClosesTheErrorBoxAndEndsTheProgram) {
    for (const bool sessionEnds : {false, true}) {
        SCOPED_TRACE(sessionEnds ? "WM_ENDSESSION" : "console closed");
        ui::clearStopRequest();
        sim::RadioOptions options;
        std::string why;
        ASSERT_TRUE(sim::parseFaults("instant,reply@accept=0x05", options.faults, why)) << why;
        sim::Radio radio(options);
        WindowFixture f([&](std::int32_t) { return PortTarget{radio.connect(), "sim"}; }, WindowFixture::Mode::Threaded,
                        false, [](ui::FormSetup& s) {
                            s.stopRequested = ui::stopRequestNoted;
                            s.stopRequestCount = ui::stopRequestCount;
                        });
        ASSERT_TRUE(f.form) << f.error;
        app::win32::StopPoke poke;
        app::win32::MainWindow& w = *f.form;
        f.onQuit = [] { PostQuitMessage(0); };
        ASSERT_TRUE(f.pumpUntil([&] { return w.engine().state() == 7 && w.lastState() == 7; }, 20000));
        HWND application = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        platform::installMessageBoxHandler(platform::win::messageBoxHandler([&](platform::MessageOwner) { return application; }));
        const DWORD ui = GetCurrentThreadId();
        bool boxSeen = false, boxClosed = false;
        std::thread system([&] {
            HWND box = win32test::waitForWindow([&] { return win32test::openBoxOf(ui); }, 20000);
            if (!box) return;
            boxSeen = true;
            if (sessionEnds) {
                SendMessageA(w.handle(), WM_QUERYENDSESSION, 0, 0);
                SendMessageA(w.handle(), WM_ENDSESSION, TRUE, 0);
            } else {
                ui::noteStopRequest(platform::kStopHangUp);
            }
            boxClosed = win32test::waitForWindow([&] { return IsWindow(box) ? nullptr : box; }, 5000) != nullptr;
            if (!boxClosed) PostMessageA(box, WM_COMMAND, IDOK, 0);  // so the test ends
        });
        f.click(w.startButton);
        f.pumpUntil([&] { return false; }, 30000);  // until the quit message
        system.join();
        platform::installMessageBoxHandler({});
        DestroyWindow(application);
        EXPECT_TRUE(boxSeen);
        EXPECT_TRUE(boxClosed);
        EXPECT_EQ(f.quitMessages, 1);
        ASSERT_FALSE(radio.units().empty());
        EXPECT_TRUE(radio.units().at(0).ended) << "lines off and port closed";
        f.form.reset();
    }
    ui::clearStopRequest();
}

// The gang window as the session ends mid-write: WM_ENDSESSION returns
// only once every port is let go (the heartbeat thread cancels them) and
// the window is ending.
TEST(Win32GangWindow, TheSessionsEndLetsEveryPortGoBeforeItIsAnswered) {
    ui::clearStopRequest();
    win32test::TempDir dir;
    shell::Environment env(WindowFixture::kMarker, shell::Environment::Places{dir.file("kt6143r.INI"), dir.path()});
    text::TextStore text;
    text.attach(OvlLines, OvlLineCount);
    std::string error;
    const std::optional<ui::FormNumbers> numbers = ui::readFormNumbers(text, error);
    ASSERT_TRUE(numbers) << error;
    std::vector<std::unique_ptr<sim::Radio>> radios;
    // Quick, but each block's acknowledgement 5 ms late: the block loop lasts some 4 s.
    sim::RadioOptions quick;
    quick.baudEmulation = false;
    ASSERT_TRUE(sim::parseFaults("program-delay=5", quick.faults, error)) << error;
    for (int i = 0; i < 2; ++i) radios.push_back(std::make_unique<sim::Radio>(quick));
    app::win32::GangWindow::Setup setup;
    setup.portOpener = [&](std::int32_t port) {
        return PortTarget{radios.at(static_cast<std::size_t>(port - 1))->connect(), "sim"};
    };
    setup.stopRequested = ui::stopRequestNoted;
    setup.stopRequestCount = ui::stopRequestCount;
    int quits = 0;
    setup.quit = [&] {
        ++quits;
        PostQuitMessage(0);
    };
    auto w = app::win32::GangWindow::create(env, text, *numbers, {1, 2}, std::move(setup), error);
    ASSERT_TRUE(w) << error;
    w->show();
    ASSERT_EQ(w->serveUntil([&] { return IsWindowEnabled(w->startButton) != FALSE; }, 20000), app::win32::LoopEnd::Done);
    SendMessageA(w->startButton, BM_CLICK, 0, 0);
    ASSERT_EQ(w->serveUntil(
                  [&] {
                      return SendMessageA(w->row(0).bar, PBM_GETPOS, 0, 0) > 5 && SendMessageA(w->row(1).bar, PBM_GETPOS, 0, 0) > 5;
                  },
                  30000),
              app::win32::LoopEnd::Done);
    EXPECT_EQ(SendMessageA(w->handle(), WM_QUERYENDSESSION, 0, 0), TRUE);
    SendMessageA(w->handle(), WM_ENDSESSION, TRUE, 0);
    EXPECT_TRUE(w->gang().closing());
    EXPECT_EQ(quits, 1);
    w.reset();  // the heartbeat thread ends
    for (const auto& r : radios) {
        ASSERT_FALSE(r->units().empty());
        EXPECT_TRUE(r->units().at(0).ended) << "lines off and port closed";
        EXPECT_FALSE(r->units().at(0).completed);
    }
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    ui::clearStopRequest();
}

TEST(Win32Window, RestingInReadyTheTickThreadSleepsUntilTheWindowWakesIt) {
    BoxRecorder boxes;
    WindowFixture f({}, WindowFixture::Mode::Threaded);  // no port opens
    ASSERT_TRUE(f.form) << f.error;
    app::win32::MainWindow& w = *f.form;
    int ticks = 0;
    w.setAfterTick([&] { ++ticks; });
    auto serve = [&](DWORD ms) { f.pumpUntil([] { return false; }, ms); };
    ASSERT_TRUE(f.pumpUntil([&] { return w.engine().state() == 7 && w.lastState() == 7; }, 20000));
    serve(50);
    ticks = 0;
    serve(500);
    EXPECT_EQ(ticks, 0);  // idle means asleep: not one tick

    // A port chosen in the menu wakes it; the engine is given the port on
    // that tick.
    f.chooseMenuItem(5);
    EXPECT_TRUE(f.checked(5));
    EXPECT_EQ(f.env().portNumber(), 2);
    EXPECT_TRUE(f.pumpUntil([&] { return ticks >= 1 && w.engine().portNumber() == 2; }, 5000)) << ticks;
    serve(50);
    const int afterMenu = ticks;
    serve(300);
    EXPECT_EQ(ticks, afterMenu);

    // OK starts the write at once; with no port behind COM 2 it fails, is
    // reported and rests in Ready again, asleep.
    f.click(w.startButton);
    ASSERT_TRUE(f.pumpUntil([&] { return !boxes.boxes.empty() && w.lastState() == 7; }, 5000));
    EXPECT_NE(w.log().text().find(kComOpenError), std::string::npos);
    serve(50);
    const int afterError = ticks;
    serve(300);
    EXPECT_EQ(ticks, afterError);
}

TEST(Win32Window, LogRowsAreTheControlsWrappedLinesAndTrimStopsAt120) {
    BoxRecorder boxes;
    WindowFixture f;
    ASSERT_TRUE(f.form) << f.error;
    app::win32::MainWindow& w = *f.form;
    ASSERT_TRUE(f.toReady());
    // A line far wider than the log takes several rows; the empty line
    // after the last break, where the caret rests, takes none.
    w.log().setText("short\r\n" + std::string(400, 'W') + "\r\n");
    EXPECT_GT(w.log().rowCount(), 3);
    w.log().setText("one\r\ntwo\r\n");
    EXPECT_EQ(w.log().rowCount(), 2);

    std::string text;
    for (int i = 0; i < 125; ++i) text += "line " + std::to_string(i) + "\r\n";
    w.log().setText(text);
    ASSERT_EQ(w.log().rowCount(), 125);
    f.tick();
    EXPECT_EQ(w.log().rowCount(), 115);
    EXPECT_EQ(w.log().text().substr(0, 9), "line 10\r\n");
    EXPECT_EQ(app::win32::windowText(w.logEdit), w.log().text());
    // Exactly 120 rows stay as they are.
    f.tick();
    text.clear();
    for (int i = 0; i < 120; ++i) text += "row " + std::to_string(i) + "\r\n";
    w.log().setText(text);
    f.tick();
    EXPECT_EQ(w.log().rowCount(), 120);
}

TEST(Win32Window, EnterIsOkWhereverTheFocusIsAndEscIsCancel) {
    BoxRecorder boxes;
    sim::Radio radio;
    WindowFixture f(simOpener(radio));
    ASSERT_TRUE(f.form) << f.error;
    app::win32::MainWindow& w = *f.form;
    ASSERT_TRUE(f.toReady());
    auto key = [&](HWND to, WPARAM vk) {
        MSG m{to, WM_KEYDOWN, vk, 0, 0, {}};
        return w.preTranslateMessage(m);
    };
    // Esc with nothing to cancel does nothing; Enter on Exit is still OK.
    EXPECT_TRUE(key(w.exitButton, VK_ESCAPE));
    EXPECT_EQ(w.engine().state(), 7);
    EXPECT_TRUE(key(w.exitButton, VK_RETURN));
    EXPECT_EQ(w.engine().state(), 8);
    EXPECT_EQ(f.quitRequests, 0);
    ASSERT_TRUE(f.tickUntil([&] { return w.engine().state() == 33; }));
    EXPECT_TRUE(key(w.logEdit, VK_ESCAPE));
    ASSERT_TRUE(f.toReady());
    EXPECT_EQ(radio.units().size(), 1u);
    EXPECT_FALSE(radio.units()[0].completed);
}

// The close box is the window's own message: it must reach the controller
// as Exit does, and leave the window to the program's loop.
TEST(Win32Window, TheCloseBoxEndsTheProgramAsExitDoes) {
    sim::Radio radio;
    WindowFixture f(simOpener(radio));
    ASSERT_TRUE(f.form) << f.error;
    ASSERT_TRUE(f.toReady());
    SendMessageA(f.form->handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(f.quitRequests, 1);
    EXPECT_TRUE(f.form->closing());
    EXPECT_TRUE(IsWindow(f.form->handle()));
}

TEST(Win32Window, SaysWhichDeviceANumberIsAndWhyItWouldNotOpen) {
    BoxRecorder boxes;
    WindowFixture f({}, WindowFixture::Mode::Manual, true);
    ASSERT_TRUE(f.form) << f.error;
    f.writeSettings("[Ports]\r\nCOM2=\\\\.\\COM7\r\nCOM3=sim\r\n");
    ASSERT_TRUE(f.form) << f.error;
    app::win32::MainWindow& w = *f.form;
    f.machine.devices = {{"\\\\.\\COM1", {}}, {"\\\\.\\COM7", {}}};

    // The COM entries' tooltips, as the menu shows them beside the
    // highlighted entry.
    auto tipOf = [&](int item) {
        SendMessageA(w.handle(), WM_MENUSELECT, MAKEWPARAM(app::win32::MainWindow::menuCommand(item), MF_STRING),
                     reinterpret_cast<LPARAM>(GetSubMenu(w.menu(), 0)));
        return w.shownMenuTip();
    };
    EXPECT_EQ(tipOf(4), "\\\\.\\COM1 (present)");
    EXPECT_EQ(tipOf(6), "sim, the simulated radio");
    EXPECT_EQ(tipOf(7), "\\\\.\\COM4 (not present)");
    EXPECT_EQ(tipOf(8), "Another COM number (1 - 256)");
    EXPECT_EQ(tipOf(5), "\\\\.\\COM7 ([Ports], present)");
    SendMessageA(w.handle(), WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);  // the menu closes
    EXPECT_EQ(w.shownMenuTip(), "");

    // The dialog's line follows the number in the field.
    w.buildPortDialog();
    HWND device = w.portDevice();
    ASSERT_TRUE(device);
    EXPECT_EQ(GetParent(device), w.portDialog());
    EXPECT_EQ(win32test::textOf(device), "\\\\.\\COM1 (present)");  // the current port at first
    const struct {
        const char* typed;
        const char* line;
    } cases[] = {{"2", "\\\\.\\COM7 ([Ports], present)"}, {"9", "\\\\.\\COM9 (not present)"},
                 {"257", "No such COM port (1 - 256)"}, {"", "No such COM port (1 - 256)"}};
    for (const auto& c : cases) {
        SetWindowTextA(w.portEdit(), c.typed);  // as typing does, with its change note
        EXPECT_EQ(win32test::textOf(device), c.line) << c.typed;
    }
    w.onPortDialogCancel();

    // A port that will not open: below the framed error, what was tried and
    // why, in the log and for standard error and the trace.
    f.env().setPortNumber(200);
    ASSERT_TRUE(f.toReady());
    const std::string before = w.log().text();
    f.click(w.startButton);
    ASSERT_TRUE(f.tickUntil([&] { return !boxes.boxes.empty(); }, 1000));
    ASSERT_TRUE(f.toReady());
    ASSERT_EQ(f.notes.size(), 1u);
    ASSERT_FALSE(f.notes[0].empty());
    EXPECT_EQ(f.notes[0][0].rfind("COM 200 = \\\\.\\COM200", 0), 0u) << f.notes[0][0];
    const std::string added = w.log().text().substr(before.size());
    const std::size_t frameEnd = added.find("***********************\r\n\r\n");
    ASSERT_NE(frameEnd, std::string::npos) << added;
    EXPECT_NE(added.find(f.notes[0][0], frameEnd), std::string::npos) << added;
}
