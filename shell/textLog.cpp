/*
 * Keeps a log as one CR LF separated string and works out lines and rows from it on each call, so
 * no index has to be kept in step. appendLine leaves a break at the end and extendLastLine writes
 * in front of that break, which lets progress pieces build up one line. rowCount and
 * removeFirstRow cut the text into rows alike, so a caller can remove rows until the count fits.
 */
#include "shell/textLog.h"

namespace {
constexpr char kBreak[] = "\r\n";
constexpr std::size_t kBreakLen = 2;

bool endsWithBreak(const std::string& s) {
    return s.size() >= kBreakLen && s.compare(s.size() - kBreakLen, kBreakLen, kBreak) == 0;
}
}  // namespace

void TextLog::setText(const std::string& text) {
    text_ = text;
}

void TextLog::appendLine(const std::string& line) {
    if (!text_.empty() && !endsWithBreak(text_)) text_ += kBreak;  // close an unterminated tail first
    text_ += line;
    text_ += kBreak;
}

void TextLog::extendLastLine(const std::string& more) {
    if (more.empty()) return;
    if (endsWithBreak(text_)) {
        // With "ab" CR LF in the log, adding "c" gives "abc" CR LF: the line stays closed.
        text_.insert(text_.size() - kBreakLen, more);
    } else {
        text_ += more;
        text_ += kBreak;
    }
}

std::size_t TextLog::lastLineStart() const {
    std::size_t end = text_.size();
    if (endsWithBreak(text_)) end -= kBreakLen;
    // An empty text or a lone break leaves end at 0, where end - 1 would wrap round.
    const std::size_t at = end == 0 ? std::string::npos : text_.rfind(kBreak, end - 1);
    return at == std::string::npos ? 0 : at + kBreakLen;
}

std::vector<std::string> TextLog::lines() const {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text_.size()) {
        const std::size_t at = text_.find(kBreak, pos);
        if (at == std::string::npos) {
            out.push_back(text_.substr(pos));
            break;
        }
        out.push_back(text_.substr(pos, at - pos));
        pos = at + kBreakLen;
    }
    return out;
}

int TextLog::rowsOf(std::size_t length) const {
    if (columns_ == 0 || length == 0) return 1;
    const auto c = static_cast<std::size_t>(columns_);
    // Rounds up: 25 characters in 10 columns make (25 + 9) / 10 = 3 rows.
    return static_cast<int>((length + c - 1) / c);
}

int TextLog::rowCount() const {
    int rows = 0;
    std::size_t pos = 0;
    while (pos < text_.size()) {
        const std::size_t at = text_.find(kBreak, pos);
        const std::size_t len = (at == std::string::npos ? text_.size() : at) - pos;
        rows += rowsOf(len);
        if (at == std::string::npos) break;
        pos = at + kBreakLen;
    }
    return rows;
}

void TextLog::removeFirstRow() {
    if (text_.empty()) return;
    const std::size_t at = text_.find(kBreak);
    const std::size_t lineLen = at == std::string::npos ? text_.size() : at;
    std::size_t removed = 0;
    // A line of exactly columns_ characters is one row and goes with its break, as rowsOf() counts
    // it.
    if (columns_ > 0 && lineLen > static_cast<std::size_t>(columns_)) {
        removed = static_cast<std::size_t>(columns_);  // a wrapped row: its text only
    } else {
        removed = at == std::string::npos ? text_.size() : at + kBreakLen;
    }
    text_.erase(0, removed);
}
