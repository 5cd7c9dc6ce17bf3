// Printed output cut into lines, for the tests that read what a program wrote.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace testlines {

inline std::vector<std::string> splitLines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

}  // namespace testlines
