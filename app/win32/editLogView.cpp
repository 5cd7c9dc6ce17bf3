#include "app/win32/editLogView.h"

#include <algorithm>

#include "app/win32/winControls.h"

namespace app::win32 {

EditLogView::EditLogView(HWND edit) : edit_(edit) {
    model_.setText(windowText(edit));
    // The default limit (some 30000 characters) could stop a long log short.
    SendMessageA(edit_, EM_SETLIMITTEXT, 0, 0);
}

void EditLogView::setText(const std::string& text) {
    model_.setText(text);
    SetWindowTextA(edit_, model_.textRef().c_str());
}

void EditLogView::showInsertion(const std::string& before) {
    // The model only ever inserts one piece, at the end or before the final
    // line break: whatever the old text and the new share at both ends stays.
    const std::string& after = model_.textRef();
    std::size_t head = 0;
    while (head < before.size() && before[head] == after[head]) ++head;
    std::size_t tail = 0;
    while (tail < before.size() - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) ++tail;
    const std::string piece = after.substr(head, after.size() - head - tail);
    if (piece.empty()) return;
    SendMessageA(edit_, EM_SETSEL, static_cast<WPARAM>(head), static_cast<LPARAM>(head));
    SendMessageA(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(piece.c_str()));
}

void EditLogView::appendLine(const std::string& line) {
    const std::string before = model_.textRef();
    model_.appendLine(line);
    showInsertion(before);
}

void EditLogView::extendLastLine(const std::string& more) {
    const std::string before = model_.textRef();
    model_.extendLastLine(more);
    showInsertion(before);
}

int EditLogView::rowCount() const {
    const std::string& t = model_.textRef();
    if (t.empty()) return 0;
    const int lines = static_cast<int>(SendMessageA(edit_, EM_GETLINECOUNT, 0, 0));
    // The empty line after the final break holds only the caret.
    return t.size() >= 2 && t.compare(t.size() - 2, 2, "\r\n") == 0 ? lines - 1 : lines;
}

void EditLogView::removeFirstRow() {
    const std::string& t = model_.textRef();
    if (t.empty()) return;
    // Where the control's second line begins: after the first line's break,
    // or where the control wrapped it.
    const LRESULT next = SendMessageA(edit_, EM_LINEINDEX, 1, 0);
    const std::size_t end = next < 0 ? t.size() : std::min(static_cast<std::size_t>(next), t.size());
    if (end == 0) return;
    model_.setText(t.substr(end));
    SendMessageA(edit_, EM_SETSEL, 0, static_cast<LPARAM>(end));
    SendMessageA(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
}

void EditLogView::caretToEnd() {
    const auto end = static_cast<WPARAM>(model_.textRef().size());
    SendMessageA(edit_, EM_SETSEL, end, static_cast<LPARAM>(end));
    SendMessageA(edit_, EM_SCROLLCARET, 0, 0);
}

}  // namespace app::win32
