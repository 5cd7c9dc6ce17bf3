// Modal message boxes, behind a hook: the window installs one that shows a
// real box, tests one that records. With no hook installed a box is
// silently dismissed.
#pragma once

#include <functional>
#include <string>

namespace platform {

enum class MessageIcon { Error, Warning, Information };
// Who owns the box: it matters to a window toolkit for placement and modality.
enum class MessageOwner { Application, MainWindow, Dialog };

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    MessageIcon icon = MessageIcon::Error;
    MessageOwner owner = MessageOwner::Application;
};

using MessageBoxHandler = std::function<void(const MessageBoxRequest&)>;

// Replaces the hook; an empty handler restores the silent default.
void installMessageBoxHandler(MessageBoxHandler handler);
// Shows a box with one OK button; returns once it has been closed.
void showMessageBox(const MessageBoxRequest& request);

}  // namespace platform
