#include "text/textStore.h"

#include <cstring>

namespace {

constexpr char kEndKey[] = "End_Of_Ovl";

bool isKeyLine(const char* line) {
    return line[0] == '#' && line[1] != '\0' && line[1] != '\n';
}

}  // namespace

text::TextStore::~TextStore() {
    // Unlink one entry at a time so a long index cannot exhaust the stack.
    while (first_) first_ = std::move(first_->next);
}

bool text::TextStore::attach(const char* const* lines, std::int32_t count) {
    if (sourceKind_ != 0) return false;
    if (count < 0 || (lines == nullptr && count != 0)) return false;
    sourceKind_ = 1;
    lines_ = lines;
    lineCount_ = count;
    return true;
}

void text::TextStore::open() {
    if (opened_) return;
    if (sourceKind_ == 1) {
        opened_ = true;
        readPos_ = 0;
    }
}

bool text::TextStore::readLine() {
    if (!opened_ || readPos_ < 0 || readPos_ >= lineCount_) return false;
    // A null element reads as an empty line rather than being dereferenced.
    const char* line = lines_[readPos_] ? lines_[readPos_] : "";
    std::size_t n = 0;
    while (n < static_cast<std::size_t>(kMaxLineChars) && line[n] != '\0') ++n;
    std::memcpy(buffer_.data(), line, n);
    if (n < static_cast<std::size_t>(kMaxLineChars)) buffer_[n++] = '\n';
    buffer_[n] = '\0';
    ++readPos_;
    ++linesRead_;
    return true;
}

bool text::TextStore::seekLine(std::int32_t p) {
    if (!opened_) return false;
    readPos_ = p;
    return true;
}

std::string text::TextStore::lineText() const {
    const char* b = buffer_.data();
    return std::string(b, std::strcspn(b, "\n"));
}

void text::TextStore::indexNextLine() {
    if (!indexing_) return;
    if (!opened_) {
        open();
        if (!opened_) indexing_ = false;
        return;
    }
    if (!seekLine(scanPos_) || !readLine()) {
        indexing_ = false;
        return;
    }
    if (isKeyLine(buffer_.data())) {
        auto key = std::make_unique<OvlKey>();
        key->name = std::string(buffer_.data() + 1, std::strcspn(buffer_.data() + 1, "\n"));
        key->firstLine = linePos();
        key->cursorIndex = 0;
        key->cursorLine = key->firstLine;
        OvlKey* added = key.get();
        if (last_) last_->next = std::move(key);
        else first_ = std::move(key);
        last_ = added;
        ++keyCount_;
        if (added->name == kEndKey) indexing_ = false;
    }
    scanPos_ = linePos();
}

bool text::TextStore::isIndexed(const std::string& key) const {
    for (const OvlKey* k = first_.get(); k; k = k->next.get())
        if (k->name == key) return true;
    return false;
}

OvlKey* text::TextStore::findKey(const std::string& name) {
    for (OvlKey* k = first_.get(); k; k = k->next.get())
        if (k->name == name) return k;
    std::int32_t seen = keyCount_;
    while (indexing_) {
        indexNextLine();
        if (keyCount_ != seen) {
            seen = keyCount_;
            if (last_->name == name) return last_;
        }
    }
    return nullptr;
}

std::string text::TextStore::getText(const std::string& key, std::int32_t n) {
    OvlKey* k = findKey(key);
    // A negative value number would leave the cursor pointing at the wrong
    // line for every later lookup of this key.
    if (!k || !opened_ || n < 0) return kMissText;

    std::int32_t line = k->cursorLine;
    std::int32_t skip = n - k->cursorIndex;
    if (k->cursorIndex > n) {
        line = k->firstLine;
        skip = n;
    }
    if (!seekLine(line)) return kMissText;
    for (std::int32_t i = 0; i < skip; ++i)
        if (!readLine()) return kMissText;
    if (!readLine()) return kMissText;

    k->cursorIndex = n + 1;
    k->cursorLine = linePos();
    return lineText();
}
