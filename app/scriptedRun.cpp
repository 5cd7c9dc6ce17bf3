#include "app/scriptedRun.h"

#include <QPixmap>
#include <QPushButton>

#include "app/frmMain.h"
#include "seq/clsMainSeq.h"

namespace app {

ScriptedRun::ScriptedRun(TForm1& form, const ui::Options& options) : form_(form), script_(options) {
    if (!script_.active()) return;
    form_.setAfterTick([this] { afterTick(); });
}

ScriptedRun::~ScriptedRun() { form_.setAfterTick({}); }

void ScriptedRun::afterTick() {
    if (!form_.settled()) return;  // pictures of the final size only
    const ui::Script::Actions a =
        script_.afterTick({form_.lastState(), form_.engine().state(), form_.engine().progress()});
    for (const std::string& file : a.shots)
        if (!form_.grab().save(QString::fromLocal8Bit(file.c_str()), "PNG")) failures_.push_back(file);
    if (a.pressOk) form_.Button_Start->click();
    if (a.quit) form_.requestQuit();
}

}  // namespace app
