/*
 * Holds the pending shots, press and quit, compares them with what each tick shows, and removes
 * each as it is handed out.
 */
#include "ui/script.h"

#include "seq/states.h"

namespace ui {

Script::Script(const Options& options)
    : shots_(options.shots), autoStart_(options.autoStart), quitWhen_(options.quitWhen) {}

// Progress may jump past the wanted value between ticks and still counts; a state must be the one
// shown at a tick.
bool Script::reached(const When& w, const Seen& seen) {
    return w.progress ? seen.progress >= w.value : seen.lastState == w.value;
}

Script::Actions Script::afterTick(const Seen& seen) {
    Actions a;
    for (auto it = shots_.begin(); it != shots_.end();) {
        if (!reached(it->when, seen)) {
            ++it;
            continue;
        }
        a.shots.push_back(*it);
        // erase returns the next element, so the iterator is not advanced here.
        it = shots_.erase(it);
    }
    // Ready shown and still Ready: OK would be taken now.
    if (autoStart_ && seen.lastState == seq::State::Ready && seen.state == seq::State::Ready) {
        autoStart_ = false;
        a.pressOk = true;
    }
    if (quitWhen_ && reached(*quitWhen_, seen)) {
        quitWhen_.reset();
        a.quit = true;
    }
    return a;
}

}  // namespace ui
