/*
 * Lets a script drive the form: after a tick the script sees the form's last state and the
 * engine's state and progress, and its answer is carried out in a fixed order: shots, OK, quit.
 */
#include "app/win32/scriptedRun.h"

#include "app/win32/frmMain.h"
#include "app/win32/windowShot.h"
#include "seq/clsMainSeq.h"

namespace app::win32 {

ScriptedRun::ScriptedRun(TForm1& form, const ui::Options& options) : form_(form), script_(options) {
    if (!script_.active()) return;
    form_.setAfterTick([this] { afterTick(); });
}

// The hook captures this object, so it is taken out before the object goes.
ScriptedRun::~ScriptedRun() { form_.setAfterTick({}); }

void ScriptedRun::afterTick() {
    const ui::Script::Actions a =
        script_.afterTick({form_.lastState(), form_.engine().state(), form_.engine().progress()});
    for (const std::string& file : a.shots)
        if (!saveWindowShot(form_.handle(), file)) failures_.push_back(file);
    // As a click on OK would.
    if (a.pressOk)
        SendMessageA(form_.handle(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(form_.Button_Start));
    if (a.quit) form_.requestQuit();
}

}  // namespace app::win32
