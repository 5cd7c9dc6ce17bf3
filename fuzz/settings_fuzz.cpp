// Settings file: any bytes as the file. Lookups must not crash, an integer
// read must fall back to its default when there is no value, and a write must
// read back as written while every other line of the file stays as it was.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "fuzz/fuzzerCommon.h"
#include "platform/settingsFile.h"
#include "platform/wholeFile.h"

namespace {

// The files the target reads and writes, in memory: no disk, no fsync, so
// the fuzzer runs thousands of inputs a second.
struct ScratchDir {
    platform::MemoryFiles files;
    ScratchDir() { platform::useMemoryFiles(&files); }
    ~ScratchDir() { platform::useMemoryFiles(nullptr); }
    bool ok() const { return true; }
    std::string input() const { return "in.ini"; }
    std::string output() const { return "out.ini"; }
};

bool writeFile(const std::string& path, std::string_view bytes) {
    (*platform::memoryFilesInUse())[path] = std::string(bytes);
    return true;
}

std::string readFile(const std::string& path) { return (*platform::memoryFilesInUse())[path]; }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string trimmed(std::string s) {
    while (!s.empty() && isBlank(s.back())) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && isBlank(s[i])) ++i;
    return s.substr(i);
}

// Text from the input made into something the file can hold and give back
// unchanged: one line, no blanks at either end, no character in `banned`,
// never wrapped in matching quotes (a reader takes those off). Empty when
// nothing is left.
std::string storable(std::string_view raw, std::string_view banned) {
    std::string s;
    for (char c : raw)
        if (c != '\r' && c != '\n' && banned.find(c) == std::string_view::npos) s += c;
    s = trimmed(s);
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) s.back() = '_';
    return s;
}

std::size_t countOf(std::string_view s, char c) {
    std::size_t n = 0;
    for (char x : s) n += x == c;
    return n;
}

// `after` is `before` with one setting written: outside a single stretch that
// lies within one old line, the bytes match, and at most a section header, the
// entry and one missing line end were added.
bool onlyOneLineChanged(std::string_view before, std::string_view after) {
    std::size_t prefix = 0;
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    const std::string_view removed = before.substr(prefix, before.size() - prefix - suffix);
    if (removed.find('\n') != std::string_view::npos) return false;
    const std::size_t added = countOf(after, '\n') - countOf(before, '\n');
    return countOf(after, '\n') >= countOf(before, '\n') && added <= 3;
}

void writeAndReadBack(const ScratchDir& dir, std::string_view file, const std::string& section,
                      const std::string& key, const std::string& value) {
    KT_FUZZ_CHECK(writeFile(dir.output(), file));
    KT_FUZZ_CHECK(platform::writeSetting(dir.output(), section, key, value));
    const auto back = platform::readSetting(dir.output(), section, key);
    KT_FUZZ_CHECK(back.has_value());
    KT_FUZZ_CHECK(*back == value);
    KT_FUZZ_CHECK(onlyOneLineChanged(file, readFile(dir.output())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ScratchDir dir;
    if (!dir.ok()) return 0;
    const std::string_view file(reinterpret_cast<const char*>(data), data ? size : 0);
    KT_FUZZ_CHECK(writeFile(dir.input(), file));

    // Names like the program's own, odd ones, and ones taken from the input
    // so that the fuzzer can steer lookups into the sections it builds.
    const std::string_view firstLine = file.substr(0, file.find('\n'));
    const std::string_view tail = file.substr(file.size() > 16 ? file.size() - 16 : 0);
    const std::string_view secondLine = file.substr(std::min(firstLine.size() + 1, file.size()));
    const std::string fromInputSection = storable(firstLine.substr(0, 24), "[]");
    const std::string fromInputKey = storable(secondLine.substr(0, secondLine.find_first_of("=\n")), "=;[");
    const struct {
        std::string section, key;
    } names[] = {
        {"Ports", "COM1"}, {"ports", " com1 "}, {"Settings", "Port"},
        {"Main", "Baud"},  {"", ""},            {"[x", "=y"},
        {fromInputSection, fromInputKey},
    };
    for (const auto& n : names) {
        const auto text = platform::readSetting(dir.input(), n.section, n.key);
        const int a = platform::readSettingInt(dir.input(), n.section, n.key, 7);
        const int b = platform::readSettingInt(dir.input(), n.section, n.key, -7);
        if (!text) KT_FUZZ_CHECK(a == 7 && b == -7);
        // A value that parses gives the same number whatever the default.
        if (a != 7) KT_FUZZ_CHECK(b == a);
    }

    // Names match without regard to case or surrounding blanks.
    KT_FUZZ_CHECK(platform::readSetting(dir.input(), "Ports", "COM1") ==
                  platform::readSetting(dir.input(), " pORTS\t", "com1 "));

    writeAndReadBack(dir, file, "Ports", "COM1", "/dev/ttyUSB0");
    writeAndReadBack(dir, file, "Settings", "Port", "3");
    const std::string value = storable(tail, "");
    if (!fromInputSection.empty() && !fromInputKey.empty())
        writeAndReadBack(dir, file, fromInputSection, fromInputKey, value);
    return 0;
}
