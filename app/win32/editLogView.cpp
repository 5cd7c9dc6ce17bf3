#include "app/win32/editLogView.h"

#include <algorithm>

#include "app/win32/winControls.h"

namespace app::win32 {

namespace {

constexpr char kBreak[] = "\r\n";
constexpr std::size_t kBreakLen = 2;

bool endsWithBreak(const std::string& s) {
    return s.size() >= kBreakLen && s.compare(s.size() - kBreakLen, kBreakLen, kBreak) == 0;
}

}  // namespace

EditLogView::EditLogView(HWND edit) : edit_(edit), text_(windowText(edit)) {
    // The default limit (some 30000 characters) could stop a long log short.
    SendMessageA(edit_, EM_SETLIMITTEXT, 0, 0);
}

void EditLogView::setText(const std::string& text) {
    text_ = text;
    SetWindowTextA(edit_, text_.c_str());
}

void EditLogView::insertAt(std::size_t at, const std::string& s) {
    text_.insert(at, s);
    SendMessageA(edit_, EM_SETSEL, static_cast<WPARAM>(at), static_cast<LPARAM>(at));
    SendMessageA(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(s.c_str()));
}

void EditLogView::appendLine(const std::string& line) {
    std::string s;
    if (!text_.empty() && !endsWithBreak(text_)) s = kBreak;  // close an unterminated tail first
    s += line;
    s += kBreak;
    insertAt(text_.size(), s);
}

void EditLogView::extendLastLine(const std::string& more) {
    if (more.empty()) return;
    if (endsWithBreak(text_))
        insertAt(text_.size() - kBreakLen, more);
    else
        insertAt(text_.size(), more + kBreak);
}

int EditLogView::rowCount() const {
    if (text_.empty()) return 0;
    const int lines = static_cast<int>(SendMessageA(edit_, EM_GETLINECOUNT, 0, 0));
    // The empty line after the final break holds only the caret.
    return endsWithBreak(text_) ? lines - 1 : lines;
}

void EditLogView::removeFirstRow() {
    if (text_.empty()) return;
    // Where the control's second line begins: after the first line's break,
    // or where the control wrapped it.
    const LRESULT next = SendMessageA(edit_, EM_LINEINDEX, 1, 0);
    const std::size_t end = next < 0 ? text_.size() : std::min(static_cast<std::size_t>(next), text_.size());
    if (end == 0) return;
    text_.erase(0, end);
    SendMessageA(edit_, EM_SETSEL, 0, static_cast<LPARAM>(end));
    SendMessageA(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
}

void EditLogView::caretToEnd() {
    const auto end = static_cast<WPARAM>(text_.size());
    SendMessageA(edit_, EM_SETSEL, end, static_cast<LPARAM>(end));
    SendMessageA(edit_, EM_SCROLLCARET, 0, 0);
}

}  // namespace app::win32
