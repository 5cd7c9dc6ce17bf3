// The running kt6143r.exe driven as its user drives it: real key presses and
// mouse clicks through the system's input queue (SendInput), to whatever
// window has the focus, with the program's own message loops serving them.
// What the program shows is read from outside, as a screen reader would.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "programSandbox.h"
#include "ui/form.h"

namespace {

using win32test::Sandbox;

// Waits (bounded) until another process's window shows `done`.
bool waitUntil(const std::function<bool()>& done, DWORD ms = 20000) {
    return win32test::waitForWindow([&] { return done() ? reinterpret_cast<HWND>(1) : nullptr; }, ms) != nullptr;
}

void press(WORD vk) {
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[1].ki.wVk = vk;
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    ASSERT_EQ(SendInput(2, in, sizeof(INPUT)), 2u);
}

// A left click in the middle of `control`, the pointer moved there first.
void clickOn(HWND control) {
    RECT r{};
    ASSERT_TRUE(GetWindowRect(control, &r));
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    ASSERT_TRUE(SetCursorPos(x, y));
    // Each button event carries its own place too: on a loaded machine the
    // cursor's move can still be on its way when the button goes down, and
    // the click would land where the last one did.
    const LONG ax = static_cast<LONG>(x * 65535LL / (GetSystemMetrics(SM_CXSCREEN) - 1));
    const LONG ay = static_cast<LONG>(y * 65535LL / (GetSystemMetrics(SM_CYSCREEN) - 1));
    INPUT in[2] = {};
    for (INPUT& i : in) {
        i.type = INPUT_MOUSE;
        i.mi.dx = ax;
        i.mi.dy = ay;
    }
    in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTDOWN;
    in[1].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTUP;
    ASSERT_EQ(SendInput(2, in, sizeof(INPUT)), 2u);
}

// The text of another process's control.
std::string textOf(HWND w) {
    char buf[8192] = {};
    DWORD_PTR n = 0;
    SendMessageTimeoutA(w, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 5000, &n);
    return std::string(buf, n);
}

// The child of `parent` (at any depth) with control id `id`, of class `cls`.
HWND child(HWND parent, int id, const std::string& cls) {
    struct Search {
        int id;
        const std::string& cls;
        HWND found;
    } s{id, cls, nullptr};
    EnumChildWindows(
        parent,
        [](HWND w, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            char name[64] = {};
            GetClassNameA(w, name, sizeof name);
            if (GetDlgCtrlID(w) != s->id || _stricmp(name, s->cls.c_str()) != 0) return TRUE;
            s->found = w;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found;
}

// The multi-line edit that holds the log.
HWND logOf(HWND window) {
    HWND found = nullptr;
    EnumChildWindows(
        window,
        [](HWND w, LPARAM p) -> BOOL {
            char name[16] = {};
            GetClassNameA(w, name, sizeof name);
            if (_stricmp(name, "Edit") != 0 || !(GetWindowLongA(w, GWL_STYLE) & ES_MULTILINE)) return TRUE;
            *reinterpret_cast<HWND*>(p) = w;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The program under test with its window up and Ready: OK enabled.
struct Running {
    Sandbox box;
    Sandbox::Process program;
    HWND window = nullptr;
    HWND ok = nullptr;
    HWND cancel = nullptr;
    HWND log = nullptr;

    void start(const std::string& args, const std::string& settings = {}, const std::string& cls = "TForm1") {
        if (!settings.empty()) {
            std::ofstream f(box.settings, std::ios::binary);
            f << settings;
        }
        box.start(program, args);
        ASSERT_TRUE(waitUntil([&] { return (window = program.window(cls)) != nullptr; })) << box.err();
        ok = child(window, IDOK, "Button");
        cancel = child(window, IDCANCEL, "Button");
        ASSERT_TRUE(ok && cancel);
        if (cls == "TForm1") log = logOf(window);
        ASSERT_TRUE(waitUntil([&] { return ready(); })) << textOf(log);
    }
    // Ready for the next radio: OK enabled and the log's last words ask for it.
    bool ready() const {
        if (!IsWindowEnabled(ok) || IsWindowEnabled(cancel)) return false;
        if (!log) return true;  // the gang window: its rows say it
        const std::string text = textOf(log), prompt = "Then Push [OK] to Start Writing.";
        const auto at = text.rfind(prompt);
        return at != std::string::npos && text.find_first_not_of("\r\n", at + prompt.size()) == std::string::npos;
    }
    bool writing() const { return IsWindowEnabled(cancel) && !IsWindowEnabled(ok); }
    // Ends the program as its close box does; its exit code.
    int close() {
        PostMessageA(window, WM_CLOSE, 0, 0);
        return program.wait(20000);
    }
};

}  // namespace

// The operator's keys at a desk of radios: Enter for the next write with
// nothing clicked first, Esc to stop it, whether the last thing touched was
// the keyboard or the mouse.
TEST(Win32UserInput, EnterRightAfterStartWritesAndEscCancelsAlsoAfterAClickOnOk) {
    Running r;
    ASSERT_NO_FATAL_FAILURE(r.start("--simulate --port 1"));
    press(VK_RETURN);
    ASSERT_TRUE(waitUntil([&] { return r.writing(); })) << "Enter right after start did not start a write";
    press(VK_ESCAPE);
    ASSERT_TRUE(waitUntil([&] { return r.ready(); })) << "Esc did not cancel the write";

    clickOn(r.ok);
    ASSERT_TRUE(waitUntil([&] { return r.writing(); })) << "a click on OK did not start a write";
    press(VK_ESCAPE);
    ASSERT_TRUE(waitUntil([&] { return r.ready(); })) << "Esc after a click on OK did not cancel the write";
    EXPECT_EQ(r.close(), 0);
}

// The engine's error box belongs to the application, so the window stays
// usable behind it; the COM port dialog's range box belongs to the dialog.
// Enter closes each, Esc the dialog.
TEST(Win32UserInput, EachBoxHasItsOwnerAndTheKeysCloseThem) {
    Running r;
    ASSERT_NO_FATAL_FAILURE(r.start("--port 1", "[Ports]\r\nCOM1=C:\\kt6143r-no-such-device\r\n"));
    press(VK_RETURN);
    HWND box = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (box = r.program.window("#32770")) != nullptr; }));
    const HWND owner = GetWindow(box, GW_OWNER);
    EXPECT_NE(owner, r.window);
    EXPECT_TRUE(owner && !IsWindowVisible(owner)) << "the error box belongs to no hidden application window";
    EXPECT_TRUE(IsWindowEnabled(r.window));
    press(VK_RETURN);
    ASSERT_TRUE(waitUntil([&] { return r.program.window("#32770") == nullptr && r.ready(); }));

    PostMessageA(r.window, WM_COMMAND, app::win32::MainWindow::menuCommand(ui::kMoreItem), 0);
    HWND dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = r.program.window("KT6143R.PortDialog")) != nullptr; }));
    for (WORD key : {WORD('3'), WORD('0'), WORD('0'), WORD(VK_RETURN)}) press(key);
    ASSERT_TRUE(waitUntil([&] { return (box = r.program.window("#32770")) != nullptr; }));
    EXPECT_EQ(GetWindow(box, GW_OWNER), dialog) << "the range box does not belong to the dialog";
    EXPECT_FALSE(IsWindowEnabled(dialog));
    press(VK_RETURN);
    ASSERT_TRUE(waitUntil([&] { return r.program.window("#32770") == nullptr && IsWindowEnabled(dialog); }));
    press(VK_ESCAPE);
    EXPECT_TRUE(
        waitUntil([&] { return r.program.window("KT6143R.PortDialog") == nullptr && IsWindowEnabled(r.window); }));
    EXPECT_EQ(r.close(), 0);
}

// Ending the program (the close box, a shutdown) while the COM port dialog
// is open ends it; the dialog's loop must not keep it alive.
TEST(Win32UserInput, AQuitWhileThePortDialogIsOpenEndsTheProgram) {
    Running r;
    ASSERT_NO_FATAL_FAILURE(r.start("--port 2"));
    PostMessageA(r.window, WM_COMMAND, app::win32::MainWindow::menuCommand(ui::kMoreItem), 0);
    HWND dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = r.program.window("KT6143R.PortDialog")) != nullptr; }));
    EXPECT_FALSE(IsWindowEnabled(r.window));
    PostMessageA(r.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(r.program.wait(20000), 0) << "the program did not end with its port dialog open";
    EXPECT_NE(win32test::readFile(r.box.settings).find("ComPort=2"), std::string::npos);
}

// The gang window: four rows, each with its COM number and its line, all
// in view; a click on a row shows that port's log below.
TEST(Win32UserInput, GangRowsShowTheirTextsFitTheirPaneAndAClickShowsThatRowsLog) {
    Running r;
    // COM3 leads nowhere: its write fails at once and its log holds the framed error.
    ASSERT_NO_FATAL_FAILURE(
        r.start("--port 1-4", "[Ports]\r\nCOM1=sim\r\nCOM2=sim\r\nCOM3=C:\\kt6143r-no-such-device\r\nCOM4=sim\r\n",
                "KT6143R.GangForm"));
    HWND rows = nullptr;
    EnumChildWindows(
        r.window,
        [](HWND w, LPARAM p) -> BOOL {
            char name[32] = {};
            GetClassNameA(w, name, sizeof name);
            if (std::string(name) != "KT6143R.GangRows") return TRUE;
            *reinterpret_cast<HWND*>(p) = w;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&rows));
    ASSERT_NE(rows, nullptr);
    constexpr int kFirstRowId = 100;  // label, bar and line of row i: 100 + 3i, +1, +2
    auto label = [&](int i) { return child(rows, kFirstRowId + 3 * i, "Static"); };
    auto line = [&](int i) { return child(rows, kFirstRowId + 3 * i + 2, "Static"); };

    RECT pane{};
    GetClientRect(rows, &pane);
    MapWindowPoints(rows, nullptr, reinterpret_cast<POINT*>(&pane), 2);
    EXPECT_FALSE(GetWindowLongA(rows, GWL_STYLE) & WS_VSCROLL) << "four rows need a scroll bar";
    const std::string prompt = "Then Push [OK] to Start Writing.";
    ASSERT_TRUE(waitUntil([&] {
        for (int i = 0; i < 4; ++i)
            if (!line(i) || textOf(line(i)) != prompt) return false;
        return true;
    })) << textOf(line(0));
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(label(i) && line(i)) << i;
        EXPECT_EQ(textOf(label(i)), "COM" + std::to_string(i + 1));
        RECT shown{};
        GetWindowRect(line(i), &shown);
        EXPECT_GE(shown.top, pane.top) << i;
        EXPECT_LE(shown.bottom, pane.bottom) << "row " << i << " is cut off";
    }

    press(VK_RETURN);
    // Every row starts with the same open step; COM3's own line is the one
    // that then stops at its failure while COM1 goes on writing.
    EXPECT_TRUE(waitUntil(
        [&] {
            const std::string failed = textOf(line(2));
            return failed != prompt && failed != textOf(line(0));
        },
        5000))
        << "COM3's row never showed its own state: " << textOf(line(2));
    HWND log = logOf(r.window);
    ASSERT_NE(log, nullptr);
    const std::string framed = "*****";
    EXPECT_EQ(textOf(log).find(framed), std::string::npos);  // COM1's log: its write goes on

    clickOn(label(2));
    EXPECT_TRUE(waitUntil([&] { return textOf(log).find(framed) != std::string::npos; }, 5000))
        << "a click on COM3 did not show its log: " << textOf(log);
    clickOn(line(3));
    EXPECT_TRUE(waitUntil([&] { return textOf(log).find(framed) == std::string::npos; }, 5000))
        << "a click on COM4's line did not show its log";
    EXPECT_EQ(r.close(), 0);
}
