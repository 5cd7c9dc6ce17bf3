// OVL text store: any bytes, cut at line feeds, as the attached lines. Every
// answer is checked against a plain model of the store: the first key line of
// a name (none after End_Of_Ovl) and its n-th following line, cut at the
// length limit. Lookups run in an order that moves each key's read cursor
// forwards, backwards and past the end.
#include <climits>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzzerCommon.h"
#include "text/textStore.h"

namespace {

constexpr std::size_t kLimit = text::TextStore::kMaxLineChars;

// A line as the store sees it: up to its terminating zero and the limit.
std::string delivered(const char* line) {
    if (!line) return {};
    return std::string(line, strnlen(line, kLimit));
}

class Model {
public:
    explicit Model(const std::vector<const char*>& lines) {
        for (const char* l : lines) lines_.push_back(delivered(l));
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            const std::string& line = lines_[i];
            if (line.size() < 2 || line[0] != '#') continue;
            const std::string name = line.substr(1);
            firstValue_.emplace(name, i + 1);  // keeps the first of duplicates
            if (name == "End_Of_Ovl") break;
        }
    }

    std::string getText(const std::string& key, std::int32_t n) const {
        const auto k = firstValue_.find(key);
        if (n < 0 || k == firstValue_.end()) return text::TextStore::kMissText;
        const std::size_t at = k->second + static_cast<std::size_t>(n);
        return at < lines_.size() ? lines_[at] : std::string(text::TextStore::kMissText);
    }

private:
    std::vector<std::string> lines_;
    std::map<std::string, std::size_t> firstValue_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), data ? size : 0);

    std::vector<std::string> owned;
    for (std::size_t start = 0;;) {
        const std::size_t lf = input.find('\n', start);
        owned.emplace_back(input.substr(start, lf == std::string_view::npos ? lf : lf - start));
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    // A line that starts with a zero byte is empty to the store either way;
    // passing it as a null element tries the store's handling of those.
    std::vector<const char*> lines;
    for (const std::string& s : owned) lines.push_back(s.empty() || s[0] != '\0' ? s.c_str() : nullptr);

    text::TextStore store;
    KT_FUZZ_CHECK(store.attach(lines.data(), static_cast<std::int32_t>(lines.size())));
    KT_FUZZ_CHECK(!store.attach(lines.data(), 0));
    const Model model(lines);

    // Fixed names and the names of the first few key lines, as the input
    // spells them and slightly off.
    std::vector<std::string> keys = {"Sys_Ovl", "End_Of_Ovl", "", "#", "Sys_Ovl "};
    for (const char* l : lines) {
        if (keys.size() >= 12) break;
        const std::string line = delivered(l);
        if (line.size() >= 2 && line[0] == '#') {
            keys.push_back(line.substr(1));
            keys.push_back(line.substr(1, line.size() - 2));
        }
    }

    const std::int32_t order[] = {0, 1, 2, 3, 4, 5, 2, 2, 5, 0, -1, 4, INT_MAX, 1, INT_MIN,
                                  static_cast<std::int32_t>(lines.size()), 3};
    for (const std::int32_t n : order) {
        for (const std::string& key : keys) {
            const std::string got = store.getText(key, n);
            KT_FUZZ_CHECK(got.size() <= kLimit);
            KT_FUZZ_CHECK(got == model.getText(key, n));
        }
    }
    KT_FUZZ_CHECK(store.linesRead() >= 0);
    return 0;
}
