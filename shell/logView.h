// The log as the status display sees it: a text of lines, each ended by a
// line break (CR LF), shown in rows (a line wider than the view takes
// several). The window backs it with its text view; the command-line writer
// with a text that prints each line once it is complete.
#pragma once

#include <string>

class LogView {
public:
    virtual ~LogView() = default;

    virtual std::string text() const = 0;
    virtual void setText(const std::string& text) = 0;
    // A new last line `line` after the old last line.
    virtual void appendLine(const std::string& line) = 0;
    // Adds `more` at the end of the last line, before its line break.
    virtual void extendLastLine(const std::string& more) = 0;
    // Rows the view shows for the lines.
    virtual int rowCount() const = 0;
    // Removes the text of the first row, with its line break when the row ends a line.
    virtual void removeFirstRow() = 0;
    // Caret after the last character, scrolled into view.
    virtual void caretToEnd() = 0;
};
