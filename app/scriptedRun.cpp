#include "app/scriptedRun.h"

#include <QDialog>
#include <QPixmap>
#include <QPushButton>

#include "app/frmMain.h"
#include "seq/clsMainSeq.h"

namespace app {

ScriptedRun::ScriptedRun(TForm1& form, const ui::Options& options)
    : form_(form), shots_(options.shots), autoStart_(options.autoStart), quitWhen_(options.quitWhen) {
    if (shots_.empty() && !autoStart_ && !quitWhen_) return;
    form_.setAfterTick([this] { afterTick(); });
}

ScriptedRun::~ScriptedRun() { form_.setAfterTick({}); }

QPixmap ScriptedRun::picture(const ui::Shot& shot) {
    if (!shot.portDialog) return form_.grab();
    // Opened as "More..." would, shown without its modal loop, and closed again.
    QDialog* dialog = form_.BuildPortDialog();
    dialog->show();
    const QPixmap p = dialog->grab();
    dialog->reject();
    return p;
}

bool ScriptedRun::reached(const ui::When& w) const {
    return w.progress ? form_.engine().progress() >= w.value : form_.lastState() == w.value;
}

void ScriptedRun::afterTick() {
    if (!form_.settled()) return;  // pictures of the final size only
    for (auto it = shots_.begin(); it != shots_.end();) {
        if (!reached(it->when)) {
            ++it;
            continue;
        }
        if (!picture(*it).save(QString::fromLocal8Bit(it->file.c_str()), "PNG")) failures_.push_back(it->file);
        it = shots_.erase(it);
    }
    if (autoStart_ && form_.lastState() == seq::State::Ready && form_.engine().state() == seq::State::Ready) {
        autoStart_ = false;
        form_.Button_Start->click();
    }
    if (quitWhen_ && reached(*quitWhen_)) {
        quitWhen_.reset();
        form_.requestQuit();
    }
}

}  // namespace app
