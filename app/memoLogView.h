// The log over the window's text view.
//
// The view holds one paragraph per line; the text always ends with a line
// break, so its last paragraph is the empty one after that break. A row is
// one visual line as the view wraps it at its current width: rowCount()
// counts the rows of every line (the empty paragraph after the last break is
// where the caret rests, not a line). Row counts are cached until the text
// or the wrapping width changes, so the count that every tick asks for
// costs nothing while the log stands still.
#pragma once

#include <string>

#include "shell/logView.h"

class QPlainTextEdit;

namespace app {

class MemoLogView final : public LogView {
public:
    explicit MemoLogView(QPlainTextEdit& memo);
    ~MemoLogView() override;

    std::string text() const override;
    void setText(const std::string& text) override;
    void appendLine(const std::string& line) override;
    void extendLastLine(const std::string& more) override;
    int rowCount() const override;
    void removeFirstRow() override;
    void caretToEnd() override;

private:
    QPlainTextEdit& memo_;
    mutable int cachedRows_ = -1;
    mutable int cachedWidth_ = -1;
};

}  // namespace app
