// What a window's keys and buttons ask of its controller (ui::Form or
// ui::GangForm), for the key and button handling of each toolkit.
#pragma once

#include <functional>

namespace ui {

struct WindowActions {
    std::function<void()> enter;   // Enter, wherever the focus is
    std::function<void()> escape;  // Esc
    std::function<void()> start;   // OK clicked
    std::function<void()> cancel;  // Cancel clicked
    std::function<void()> exit;    // Exit clicked
};

}  // namespace ui
