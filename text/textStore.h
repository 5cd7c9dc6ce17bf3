// The OVL text store: answers "value n of key K" from a list of lines
// attached once at start-up.
//
// How this works. A key line is a line whose first character is "#" and
// which has at least one more character; the key's name is the rest of the
// line, taken exactly (case and blanks included). Value n of a key is simply
// the n-th line after its key line, whatever that line is; readers that read
// a run of values stop at a terminator line of their own.
//
// The store indexes lazily: a lookup reads forward only until it meets the
// wanted key, recording every key line it passes (the first of duplicate
// names wins). The key End_Of_Ovl ends indexing; nothing after it is ever
// indexed. Each key keeps a read cursor one past the value last read through
// it, so reading a key's values in ascending order costs one line per lookup;
// asking for a value at or before the last one read restarts at value 0.
//
// Lines are delivered with at most 1022 characters; a longer line is cut
// there and the rest of it ignored. Every failed lookup answers kMissText.
// Single-threaded and not reentrant: lookups share one line buffer and one
// read position.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

// One entry of the key index.
struct OvlKey {
    std::string name;           // the key line without "#" and line end
    std::int32_t firstLine = 0; // list index of value 0
    std::unique_ptr<OvlKey> next;
    std::int32_t cursorIndex = 0; // value number the cursor stands at
    std::int32_t cursorLine = 0;  // list index of that value's line
};

namespace text {

class TextStore {
public:
    // What every failed lookup returns.
    static constexpr char kMissText[] = "**** ERROR !!! ****";
    // Longest line delivered; longer lines are cut after this many characters.
    static constexpr std::int32_t kMaxLineChars = 1022;

    TextStore() = default;
    ~TextStore();
    TextStore(const TextStore&) = delete;
    TextStore& operator=(const TextStore&) = delete;

    // Takes `lines[0..count)` as the source when none is attached yet and
    // returns true; otherwise changes nothing and returns false. The list is
    // not copied and must outlive the store. A null list with a nonzero
    // count, or a negative count, is refused (false) and attaches nothing.
    // A list attached after the first lookup is never indexed: that lookup
    // found no source and ended indexing for good.
    bool attach(const char* const* lines, std::int32_t count);

    // Value n (0 or more) of `key`, without its line end, as the caller's own
    // copy. kMissText when the key is not found, no source is open, the line
    // lies past the end of the source, or n is negative.
    std::string getText(const std::string& key, std::int32_t n);

    // Read-only views of the store's progress.
    bool indexingEnded() const { return !indexing_; }
    // True when `key` is already in the index; indexes nothing.
    bool isIndexed(const std::string& key) const;
    std::int32_t keyCount() const { return keyCount_; }
    // Source lines read so far, by indexing and lookups together.
    std::int64_t linesRead() const { return linesRead_; }

private:
    void open();
    bool readLine();
    bool seekLine(std::int32_t p);
    std::int32_t linePos() const { return readPos_; }
    void indexNextLine();
    OvlKey* findKey(const std::string& name);
    // The line buffer up to its first line feed.
    std::string lineText() const;

    std::int32_t sourceKind_ = 0; // 0: none; 1: a list of lines
    bool opened_ = false;
    const char* const* lines_ = nullptr;
    std::int32_t lineCount_ = 0;
    std::int32_t readPos_ = 0;
    // The line last read, zero-terminated, with a line feed after its
    // characters when it ended before the length limit.
    std::array<char, 1024> buffer_{};
    std::int32_t scanPos_ = 0;
    std::int32_t keyCount_ = 0;
    std::unique_ptr<OvlKey> first_;
    OvlKey* last_ = nullptr;
    bool indexing_ = true;
    std::int64_t linesRead_ = 0;
};

}  // namespace text
