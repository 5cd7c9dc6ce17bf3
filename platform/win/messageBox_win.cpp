#include "platform/win/messageBox_win.h"

#include <string>

namespace platform::win {

namespace {

UINT iconFlag(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Error: return MB_ICONERROR;
        case MessageIcon::Warning: return MB_ICONWARNING;
        case MessageIcon::Information: return MB_ICONINFORMATION;
    }
    return MB_ICONERROR;
}

// MessageBoxA's window class.
constexpr char kBoxClass[] = "#32770";

BOOL CALLBACK closeIfBox(HWND hwnd, LPARAM) {
    char name[16] = {};
    if (GetClassNameA(hwnd, name, sizeof name) > 0 && std::string(name) == kBoxClass && IsWindowVisible(hwnd))
        PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return TRUE;
}

}  // namespace

void closeMessageBoxes() { EnumThreadWindows(GetCurrentThreadId(), closeIfBox, 0); }

MessageBoxHandler messageBoxHandler(std::function<HWND(MessageOwner)> ownerFor) {
    return [ownerFor = std::move(ownerFor)](const MessageBoxRequest& r) {
        const HWND owner = ownerFor ? ownerFor(r.owner) : nullptr;
        const UINT flags = MB_OK | iconFlag(r.icon) | (owner == nullptr ? MB_TASKMODAL : 0u);
        MessageBoxA(owner, r.text.c_str(), r.caption.c_str(), flags);
    };
}

}  // namespace platform::win
