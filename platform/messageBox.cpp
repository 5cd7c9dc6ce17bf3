#include "platform/messageBox.h"

namespace platform {

namespace {
MessageBoxHandler& handler() {
    static MessageBoxHandler h;
    return h;
}
thread_local bool silent = false;
}  // namespace

SilentBoxesOnThisThread::SilentBoxesOnThisThread() : previous_(silent) { silent = true; }
SilentBoxesOnThisThread::~SilentBoxesOnThisThread() { silent = previous_; }

void installMessageBoxHandler(MessageBoxHandler h) { handler() = std::move(h); }

void showMessageBox(const MessageBoxRequest& request) {
    if (!silent && handler()) handler()(request);
}

}  // namespace platform
