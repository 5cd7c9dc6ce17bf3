// The Win32 gang window: the view of ui::GangForm (ui/gangForm.h), the twin
// of the Qt one (app/gangWindow.h). The seed's title, panels and three
// buttons; a row per port (its COM number with the device as tooltip, a
// bar 0..255, its tip line or result, an error in red), a summary line and
// the log of the row last clicked. Sized from the built-in text's font,
// taller by a row per port up to the work area; beyond that the rows
// scroll.
//
// The controller's heartbeat thread steps the ports; this window's thread
// only draws: each requestPresent() posts one kPresentMessage here.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/win32/windowInput.h"
#include "ui/form.h"
#include "ui/gangForm.h"
#include "ui/geometry.h"

namespace shell {
class Environment;
}
namespace text {
class TextStore;
}

namespace app::win32 {

class GangWindow final : private ui::GangFormView {
public:
    static constexpr UINT kPresentMessage = WM_APP + 2;
    static constexpr int kExitButtonId = WindowInput::kExitButtonId;  // OK is IDOK, Cancel IDCANCEL

    struct Setup : ui::FormSetup {
        // Start the heartbeat thread once shown (tests beat themselves).
        bool startThread = true;
        // How the program is ended; empty: post the quit message.
        std::function<void()> quit;
    };

    // Null, with `error` set, when the window cannot be made.
    static std::unique_ptr<GangWindow> create(shell::Environment& env, text::TextStore& text,
                                              const ui::FormNumbers& numbers, std::vector<std::int32_t> ports,
                                              Setup setup, std::string& error);
    ~GangWindow() override;
    GangWindow(const GangWindow&) = delete;
    GangWindow& operator=(const GangWindow&) = delete;

    HWND handle() const { return hwnd_; }
    // Enter for OK and Esc for Cancel wherever the focus is, Tab; true when
    // `msg` was handled.
    bool preTranslateMessage(MSG& msg) { return input_.preTranslateMessage(msg); }
    // The program's message loop, until WM_QUIT; its exit code.
    int runMessageLoop() { return input_.runMessageLoop(); }
    // The same loop until `done` holds, WM_QUIT comes or `ms` have passed.
    LoopEnd serveUntil(const std::function<bool()>& done, DWORD ms) { return input_.serveUntil(done, ms); }
    // Shows the window and starts the heartbeat thread.
    void show();
    ui::GangForm& gang() { return *gang_; }

    struct Row {
        HWND label = nullptr;
        HWND bar = nullptr;
        HWND line = nullptr;
        HWND tip = nullptr;   // the device, over the COM number
        std::string device;
        bool failed = false;
    };
    const Row& row(std::size_t i) const { return rows_.at(i); }
    HWND startButton = nullptr;
    HWND cancelButton = nullptr;
    HWND exitButton = nullptr;
    HWND logEdit = nullptr;
    HWND summary() const { return summary_; }

private:
    GangWindow(const ui::FormNumbers& numbers, std::size_t ports, Setup setup);
    DWORD createWindow(text::TextStore& text);

    // ui::GangFormView
    void setTitle(const std::string& title) override;
    void enableButton(ui::FormButton button, bool enabled) override;
    void setRow(std::size_t index, const ui::GangRow& row, unsigned parts) override;
    void setLog(const std::string& text) override;
    void setSummary(const std::string& text) override;
    void requestPresent() override;
    void quit() override;
    bool savePicture(const ui::Shot& shot) override;

    void applyLayout(int width, int height);
    void layOutRows();
    void scrollRows(int to);
    void select(std::size_t row);
    // The session ends (log-off, shutdown): a stop request, served before
    // the message returns, at most kSessionEndWaitMs.
    void endSession();
    static constexpr DWORD kSessionEndWaitMs = 5000;
    LRESULT handleMessage(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT handleRowsMessage(UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK rowsProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

    ui::FormNumbers numbers_;
    std::size_t ports_ = 0;
    Setup setup_;
    HWND hwnd_ = nullptr;
    int dpi_ = 96;
    HFONT font_ = nullptr;
    int lineHeight_ = 16;
    int labelWidth_ = 48;
    HWND outerPanel = nullptr;
    HWND mainPanel = nullptr;
    HWND rowsWindow_ = nullptr;
    HWND summary_ = nullptr;
    std::vector<Row> rows_;
    int rowHeight_ = 0;
    int rowsHeight_ = 0;
    int scroll_ = 0;
    std::unique_ptr<ui::GangForm> gang_;
    bool shown_ = false;
    WindowInput input_;  // keys, buttons, the log's colours, the focus
};

}  // namespace app::win32
