/*
 * Keeps the log text in TextLog and hands each finished line to the printer once. printed_ marks
 * how far into the text printing has come; every change goes to the base class first, then
 * printComplete() prints up to the start of the last line.
 */
#include "cli/printingLog.h"

namespace cli {

namespace {
constexpr char kBreak[] = "\r\n";
constexpr std::size_t kBreakLen = 2;
}  // namespace

void PrintingLog::setText(const std::string& text) {
    // The display replaces the text only to add to its end; anything else
    // is a new text, printed from its start.
    const std::string& old = textRef();
    // Worked out before the base class replaces the text, since it compares with the old one.
    const bool extends = text.size() >= printed_ && text.compare(0, printed_, old, 0, printed_) == 0;
    TextLog::setText(text);
    if (!extends) printed_ = 0;
    printComplete();
}

void PrintingLog::appendLine(const std::string& line) {
    TextLog::appendLine(line);
    printComplete();
}

void PrintingLog::extendLastLine(const std::string& more) {
    TextLog::extendLastLine(more);
    printComplete();
}

void PrintingLog::removeFirstRow() {
    const std::size_t before = textRef().size();
    TextLog::removeFirstRow();
    const std::size_t removed = before - textRef().size();
    // Removing text at the front shifts the mark: with 30 characters printed and 12 removed, it
    // moves to 18.
    printed_ = removed >= printed_ ? 0 : printed_ - removed;
}

std::string PrintingLog::pendingLine() const {
    const std::string& t = textRef();
    std::size_t end = t.size();
    if (end >= kBreakLen && t.compare(end - kBreakLen, kBreakLen, kBreak) == 0) end -= kBreakLen;
    // After a printed line break the mark can lie beyond `end`; the limit keeps the length from
    // wrapping below zero.
    const std::size_t from = printed_ > end ? end : printed_;
    return t.substr(from, end - from);
}

void PrintingLog::printComplete() {
    const std::string& t = textRef();
    const std::size_t upTo = lastLineStart();
    while (printed_ < upTo) {
        const std::size_t at = t.find(kBreak, printed_);
        if (at == std::string::npos || at >= upTo) break;
        const std::string line = t.substr(printed_, at - printed_);
        printed_ = at + kBreakLen;
        if (printer_) printer_(line);
    }
}

void PrintingLog::flush() {
    printComplete();
    const std::string rest = pendingLine();
    if (rest.empty()) return;  // an empty last line is only where the next one starts
    if (printer_) printer_(rest);
    printed_ = textRef().size();
}

}  // namespace cli
