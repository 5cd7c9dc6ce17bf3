/*
 * Plays a script against the window: after each settled tick ui::Script gets the current states
 * and progress, and the actions it returns are carried out.
 */
#include "app/scriptedRun.h"

#include <QDialog>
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

QPixmap ScriptedRun::picture(const ui::Shot& shot) {
    if (!shot.portDialog) return form_.grab();
    // Opened as "More..." would, shown without its modal loop, and closed again.
    QDialog* dialog = form_.BuildPortDialog();
    dialog->show();
    const QPixmap p = dialog->grab();
    // reject() hides the dialog without deleting it; a later BuildPortDialog() or the form's end
    // does that.
    dialog->reject();
    return p;
}

void ScriptedRun::afterTick() {
    if (!form_.settled()) return;  // pictures of the final size only
    const ui::Script::Actions a =
        script_.afterTick({form_.lastState(), form_.engine().state(), form_.engine().progress()});
    // Pictures come first, so a shot due on the same tick as the press shows the window before the
    // click.
    for (const ui::Shot& shot : a.shots)
        if (!picture(shot).save(QString::fromLocal8Bit(shot.file.c_str()), "PNG")) failures_.push_back(shot.file);
    if (a.pressOk) form_.Button_Start->click();
    if (a.quit) form_.requestQuit();
}

}  // namespace app
