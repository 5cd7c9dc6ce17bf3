// A terminal for the tests of held output: one whose writes wait until it
// is let go (Ctrl+S, a QuickEdit selection), and what a terminal screen
// shows for the bytes written to it.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <streambuf>
#include <string>
#include <vector>

// A terminal that keeps every byte written to it, from any thread.
// beforeWrite() runs before each write, outside the lock of the text.
class CapturingTerminal : public std::streambuf {
public:
    std::string text() {
        std::lock_guard lock(textMutex_);
        return text_;
    }

protected:
    virtual void beforeWrite() {}
    int_type overflow(int_type c) override {
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        xsputn(&ch, 1);
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        beforeWrite();
        std::lock_guard lock(textMutex_);
        text_.append(s, static_cast<std::size_t>(n));
        return n;
    }

private:
    std::mutex textMutex_;
    std::string text_;
};

class HeldTerminal : public CapturingTerminal {
public:
    void release() {
        std::lock_guard lock(m_);
        held_ = false;
        cv_.notify_all();
    }

protected:
    void beforeWrite() override {
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return !held_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool held_ = true;
};

// The rows a terminal shows for `s`: carriage return, line feed,
// "ESC [ K" (erase to the end of the line), "ESC [ n A" (n rows up) and
// "ESC [ J" (erase to the end of the screen).
inline std::vector<std::string> terminalScreenOf(const std::string& s) {
    std::vector<std::string> rows(1);
    std::size_t row = 0, column = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
            std::size_t j = i + 2, n = 0;
            while (j < s.size() && s[j] >= '0' && s[j] <= '9') n = n * 10 + static_cast<std::size_t>(s[j++] - '0');
            if (j >= s.size()) break;
            if (s[j] == 'K') {
                rows[row].resize(std::min(rows[row].size(), column));
            } else if (s[j] == 'A') {
                row = row >= n ? row - n : 0;
            } else if (s[j] == 'J') {
                rows[row].resize(std::min(rows[row].size(), column));
                rows.resize(row + 1);
            }
            i = j;
        } else if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            ++row;
            column = 0;
            if (row >= rows.size()) rows.emplace_back();
        } else {
            std::string& r = rows[row];
            if (column < r.size())
                r[column] = c;
            else
                r.append(column - r.size(), ' ') += c;
            ++column;
        }
    }
    return rows;
}
