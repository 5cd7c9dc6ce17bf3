// The menu as the text's menu list describes it: one line per entry, the
// characters before the first "+" giving the depth, the caption after it,
// cut at a ",". The list ends at the first line without a "+".
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ui {

struct MenuEntry {
    int depth = 0;    // 0: on the menu bar
    int parent = -1;  // the entry it hangs under; -1 on the menu bar
    std::string caption;
};

// Reads lines 0, 1, 2, ... through `lineAt` until a line without "+" or
// `maxEntries` entries. An entry lies at most one level below the entry
// before it and no deeper than `maxDepth` - 1; the caption starts at the
// character after the depth plus the "+", even when a clamped depth leaves
// part of the indentation in it.
std::vector<MenuEntry> parseMenuList(const std::function<std::string(int)>& lineAt,
                                     int maxEntries = 100, int maxDepth = 64);

}  // namespace ui
