// A log view over a plain text, without a toolkit.
//
// The text is CR LF separated lines; the last line is the one before the
// final line break (or the unterminated tail, if setText left one). Rows
// are lines, or, with a column width, pieces of at most that many
// characters, so a long line takes several rows the way a wrapping view
// shows it. Tests and the command-line writer use it; the window has its
// own view over its widget.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "shell/logView.h"

class TextLog : public LogView {
public:
    // `columns` 0: one row per line; otherwise rows of at most `columns`
    // characters.
    explicit TextLog(int columns = 0) : columns_(columns < 0 ? 0 : columns) {}

    std::string text() const override { return text_; }
    void setText(const std::string& text) override;
    void appendLine(const std::string& line) override;
    void extendLastLine(const std::string& more) override;
    int rowCount() const override;
    void removeFirstRow() override;
    void caretToEnd() override { ++caretMoves_; }

    // The lines, without line breaks (no entry for the empty piece after a
    // final line break).
    std::vector<std::string> lines() const;
    // How often the caret was put to the end.
    int caretMoves() const { return caretMoves_; }
    // Where the last line begins in text().
    std::size_t lastLineStart() const;
    const std::string& textRef() const { return text_; }

private:
    int rowsOf(std::size_t length) const;

    std::string text_;
    int columns_;
    int caretMoves_ = 0;
};
