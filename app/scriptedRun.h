// Scripted runs of the window, for screenshots and tests: press OK once
// Ready is shown, save pictures of the window, end the program, each at a
// moment named by a state or a progress (see ui/options.h and ui/script.h).
#pragma once

#include <string>
#include <vector>

#include "ui/options.h"
#include "ui/script.h"

class QPixmap;
class TForm1;

namespace app {

class ScriptedRun {
public:
    // Watches `form` after each of its ticks; a no-op when `options` asks
    // for nothing.
    ScriptedRun(TForm1& form, const ui::Options& options);
    // Removes its hook, so the window's last ticks never reach a dead script.
    ~ScriptedRun();
    ScriptedRun(const ScriptedRun&) = delete;
    ScriptedRun& operator=(const ScriptedRun&) = delete;

    // Pictures that could not be saved.
    const std::vector<std::string>& failures() const { return failures_; }

private:
    QPixmap picture(const ui::Shot& shot);
    void afterTick();

    TForm1& form_;
    ui::Script script_;
    std::vector<std::string> failures_;
};

}  // namespace app
