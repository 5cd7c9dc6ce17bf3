// Settings files are small, so each call reads the whole file, finds what it
// needs line by line, and (for a write) builds the new contents from the old
// bytes with only the one line changed or added. Lines keep their own line
// ends, so a file written on another system comes back byte for byte. A
// UTF-8 byte order mark at the start (Notepad's "UTF-8 with BOM") is not
// part of the first line, and a write keeps it.
#include "platform/settingsFile.h"

#include <charconv>
#include <climits>
#include <string_view>
#include <vector>

#include "platform/paths.h"
#include "platform/wholeFile.h"

namespace platform {

namespace {

constexpr bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

constexpr char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

struct Line {
    std::string_view text;    // without its line end
    std::string_view ending;  // "\r\n", "\n", or empty for a last line without one
};

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Takes a leading byte order mark off `bytes` and returns it (or nothing).
std::string_view takeBom(std::string_view& bytes) {
    if (bytes.substr(0, kUtf8Bom.size()) != kUtf8Bom) return {};
    bytes.remove_prefix(kUtf8Bom.size());
    return kUtf8Bom;
}

// The lines of `bytes`, a byte order mark already taken off: a second mark
// is text of the first line, kept like any other byte.
std::vector<Line> splitLines(std::string_view bytes) {
    std::vector<Line> lines;
    while (!bytes.empty()) {
        const auto lf = bytes.find('\n');
        if (lf == std::string_view::npos) {
            lines.push_back({bytes, {}});
            break;
        }
        const std::size_t textEnd = (lf > 0 && bytes[lf - 1] == '\r') ? lf - 1 : lf;
        lines.push_back({bytes.substr(0, textEnd), bytes.substr(textEnd, lf + 1 - textEnd)});
        bytes.remove_prefix(lf + 1);
    }
    return lines;
}

enum class Kind { Section, Entry, Other };

struct Parsed {
    Kind kind = Kind::Other;
    std::string_view name;   // section or key name
    std::string_view value;  // an entry's value
};

Parsed parse(std::string_view text) {
    const std::string_view t = trim(text);
    if (t.empty() || t.front() == ';') return {};
    if (t.front() == '[') {
        std::string_view name = t.substr(1);
        const auto close = name.find(']');
        if (close != std::string_view::npos) name = name.substr(0, close);
        return {Kind::Section, trim(name), {}};
    }
    const auto eq = t.find('=');
    if (eq == std::string_view::npos) return {};
    const std::string_view key = trim(t.substr(0, eq));
    if (key.empty()) return {};
    std::string_view value = trim(t.substr(eq + 1));
    // A value in matching quotes stands for what is inside them.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return {Kind::Entry, key, value};
}

// Where `key` of `section` lives in `lines`.
struct Location {
    std::ptrdiff_t entry = -1;          // the line of the key
    std::ptrdiff_t firstSection = -1;   // the first line naming the section
    std::ptrdiff_t lastInSection = -1;  // its last entry line (or its header) in that section
};

Location locate(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
    Location at;
    bool inSection = false;
    bool inFirstSection = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Parsed p = parse(lines[i].text);
        const auto index = static_cast<std::ptrdiff_t>(i);
        if (p.kind == Kind::Section) {
            inSection = equalsIgnoringCase(p.name, section);
            inFirstSection = inSection && at.firstSection < 0;
            if (inFirstSection) {
                at.firstSection = index;
                at.lastInSection = index;
            }
        } else if (p.kind == Kind::Entry && inSection) {
            if (inFirstSection) at.lastInSection = index;
            if (equalsIgnoringCase(p.name, key)) {
                at.entry = index;
                return at;
            }
        }
    }
    return at;
}

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

std::optional<int> parseWholeInt(std::string_view s) {
    if (s.empty()) return std::nullopt;
    int base = 10;
    bool negative = false;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    } else if (s.size() > 1 && s[0] == '$') {
        base = 16;
        s.remove_prefix(1);
    } else if (s[0] == '-' || s[0] == '+') {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // from_chars would accept a sign of its own; only digits may follow here.
    if (s.empty() || s[0] == '-' || s[0] == '+') return std::nullopt;
    long long magnitude = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    const long long v = negative ? -magnitude : magnitude;
    if (v < INT_MIN || v > INT_MAX) return std::nullopt;
    return static_cast<int>(v);
}

}  // namespace

std::optional<std::string> readSetting(const std::string& path, const std::string& section,
                                       const std::string& key) {
    std::string bytes;
    if (readWholeFile(path, bytes) != FileRead::Ok) return std::nullopt;
    std::string_view text = bytes;
    takeBom(text);
    const auto lines = splitLines(text);
    const Location at = locate(lines, trim(section), trim(key));
    if (at.entry < 0) return std::nullopt;
    return std::string(parse(lines[static_cast<std::size_t>(at.entry)].text).value);
}

std::map<std::string, std::string> readSection(const std::string& path, const std::string& section) {
    std::map<std::string, std::string> entries;
    std::string bytes;
    if (readWholeFile(path, bytes) != FileRead::Ok) return entries;
    std::string_view text = bytes;
    takeBom(text);
    const std::string_view name = trim(section);
    bool inSection = false;
    for (const Line& l : splitLines(text)) {
        const Parsed p = parse(l.text);
        if (p.kind == Kind::Section) {
            inSection = equalsIgnoringCase(p.name, name);
        } else if (p.kind == Kind::Entry && inSection) {
            std::string key(p.name);
            for (char& c : key) c = lower(c);
            entries.emplace(std::move(key), std::string(p.value));  // the first one wins, as in a lookup
        }
    }
    return entries;
}

int readSettingInt(const std::string& path, const std::string& section, const std::string& key,
                   int defaultValue) {
    const auto text = readSetting(path, section, key);
    if (!text) return defaultValue;
    return parseWholeInt(*text).value_or(defaultValue);
}

FileWrite writeSetting(const std::string& path, const std::string& section, const std::string& key,
                       const std::string& value) {
    const std::string_view sectionName = trim(section);
    const std::string_view keyName = trim(key);
    // Names and values that the file could not give back as they were given.
    if (sectionName.empty() || keyName.empty() || hasLineBreak(section) || hasLineBreak(key) ||
        hasLineBreak(value) || sectionName.find(']') != std::string_view::npos ||
        keyName.find('=') != std::string_view::npos || keyName.front() == ';' ||
        keyName.front() == '[') {
        return {FileWrite::Outcome::Refused, 0, "a setting that an INI line cannot hold"};
    }

    if (FileWrite check = checkReplaceable(path); !check) return check;
    std::string old, why;
    if (readWholeFile(path, old, &why) == FileRead::Failed)  // never clobber what we cannot read
        return {FileWrite::Outcome::Refused, 0, path + " cannot be read (" + why + ")"};
    std::string_view rest = old;
    const std::string_view bom = takeBom(rest);
    const auto lines = splitLines(rest);
    const Location at = locate(lines, sectionName, keyName);

    // New lines end the way the file's lines already do, in a new file as
    // the system's text files do.
    std::string_view eol = textLineEnd();
    for (const Line& l : lines) {
        if (!l.ending.empty()) {
            eol = l.ending;
            break;
        }
    }
    const std::string entry = std::string(keyName) + "=" + value;

    std::string out(bom);
    out.reserve(old.size() + entry.size() + sectionName.size() + 8);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto index = static_cast<std::ptrdiff_t>(i);
        const Line& l = lines[i];
        if (index == at.entry) {
            out += entry;
            out += l.ending;
            continue;
        }
        out += l.text;
        out += l.ending;
        if (at.entry < 0 && index == at.lastInSection) {
            if (l.ending.empty()) out += eol;
            out += entry;
            out += eol;
        }
    }
    if (at.firstSection < 0) {
        if (out.size() > bom.size() && out.back() != '\n') out += eol;
        out += "[";
        out += sectionName;
        out += "]";
        out += eol;
        out += entry;
        out += eol;
    }
    return replaceWholeFile(path, out);
}

}  // namespace platform
