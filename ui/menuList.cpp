#include "ui/menuList.h"

#include <algorithm>
#include <array>

#include "text/fieldSplitter.h"

namespace ui {

std::vector<MenuEntry> parseMenuList(const std::function<std::string(int)>& lineAt, int maxEntries,
                                     int maxDepth) {
    std::vector<MenuEntry> entries;
    std::vector<int> lastAtDepth(static_cast<std::size_t>(std::max(maxDepth, 1)), -1);
    text::FieldSplitter line;
    for (int n = 0; n < maxEntries; ++n) {
        line.set(lineAt(n));
        if (line.count("+") < 2) break;
        int d = line.find("+", 1) - 1;
        if (n == 0)
            d = 0;
        else
            d = std::min(d, entries.back().depth + 1);
        d = std::min(d, maxDepth - 1);

        MenuEntry e;
        e.depth = d;
        e.parent = d == 0 ? -1 : lastAtDepth[static_cast<std::size_t>(d - 1)];
        const std::string& t = line.text();
        std::string caption = static_cast<std::size_t>(d) + 1 < t.size() ? t.substr(static_cast<std::size_t>(d) + 1) : "";
        text::FieldSplitter cut;
        cut.set(caption);
        e.caption = cut.field(",", 0);
        entries.push_back(std::move(e));
        lastAtDepth[static_cast<std::size_t>(d)] = n;
    }
    return entries;
}

}  // namespace ui
