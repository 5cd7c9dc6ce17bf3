// The system's message comes as UTF-16 and is handed on in the code page
// of whoever shows it: the console's output code page where the process has
// a console (the writer's messages go there; the OEM code page, 850 or 437
// in western Windows, is not the ANSI one that FormatMessageA gives, and
// accented reasons came out mangled), the ANSI code page otherwise (the
// window's message boxes).
#include <windows.h>

#include "platform/osError.h"

namespace platform {

std::string osErrorText(int code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string s;
    if (n != 0 && text != nullptr) {
        const UINT consoleCodePage = GetConsoleOutputCP();  // 0: no console
        const UINT codePage = consoleCodePage != 0 ? consoleCodePage : CP_ACP;
        const int bytes = WideCharToMultiByte(codePage, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
        if (bytes > 0) {
            s.resize(static_cast<std::size_t>(bytes));
            WideCharToMultiByte(codePage, 0, text, static_cast<int>(n), s.data(), bytes, nullptr, nullptr);
        }
    }
    if (text != nullptr) LocalFree(text);
    if (s.empty()) s = "error " + std::to_string(code);
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == '.' || s.back() == ' ')) s.pop_back();
    return s;
}

}  // namespace platform
