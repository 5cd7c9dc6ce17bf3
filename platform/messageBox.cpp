#include "platform/messageBox.h"

namespace platform {

namespace {
MessageBoxHandler& handler() {
    static MessageBoxHandler h;
    return h;
}
}  // namespace

void installMessageBoxHandler(MessageBoxHandler h) { handler() = std::move(h); }

void showMessageBox(const MessageBoxRequest& request) {
    if (handler()) handler()(request);
}

}  // namespace platform
