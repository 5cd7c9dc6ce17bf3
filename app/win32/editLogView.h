// The log over the window's multi-line edit control.
//
// The control wraps long lines at its width; a row is one line of the
// control as it wraps, and the control counts them itself. The text always
// ends with a line break, so the control's last line is the empty one where
// the caret rests; it is not a row of the log. The lines themselves are
// TextLog's (shell/textLog.h): the view keeps one beside the control, so
// reading the log never asks the control for it, and hands the control
// each change as an insertion or a removal at a known place.
#pragma once

#include <windows.h>

#include <string>

#include "shell/logView.h"
#include "shell/textLog.h"

namespace app::win32 {

class EditLogView final : public LogView {
public:
    explicit EditLogView(HWND edit);

    std::string text() const override { return model_.text(); }
    void setText(const std::string& text) override;
    void appendLine(const std::string& line) override;
    void extendLastLine(const std::string& more) override;
    int rowCount() const override;
    void removeFirstRow() override;
    void caretToEnd() override;

private:
    // Hands the control what the model's last change inserted, given the
    // text before it.
    void showInsertion(const std::string& before);

    HWND edit_;
    TextLog model_;
};

}  // namespace app::win32
