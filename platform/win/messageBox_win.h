// Message boxes through MessageBoxA, for the Windows programs.
#pragma once

#include <windows.h>

#include <functional>

#include "platform/messageBox.h"

namespace platform::win {

// A handler for installMessageBoxHandler() that shows each request with
// MessageBoxA, an OK button and the request's icon. `ownerFor` gives the
// window that owns a box of each kind; with none (or a null window) the box
// has no owner and is modal for the whole task.
MessageBoxHandler messageBoxHandler(std::function<HWND(MessageOwner)> ownerFor = {});

// Closes every box of MessageBoxA open on this thread, as its OK would (a
// stop request): each gets its OK command, and its loop ends.
void closeMessageBoxes();

}  // namespace platform::win
