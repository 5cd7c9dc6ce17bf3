// The figures of the acknowledgement times, apart from the advice: a
// program that only reports them links none of the adapter's look-ups.
#include <algorithm>

#include "shell/latencyAdvice.h"

namespace shell {

std::optional<std::uint32_t> median(std::vector<std::uint32_t> values) {
    if (values.empty()) return std::nullopt;
    const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
}

std::string tenthsText(std::uint32_t tenths) { return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10); }

}  // namespace shell
