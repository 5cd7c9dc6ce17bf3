// The trace's closing line of a window's unit, worded by the report's own
// rule (shell::fillCause) as the command-line writer's END line, for the
// main form and the gang form alike. It goes into the trace once the
// unit's port has closed, after the last of its traffic.
#pragma once

#include <cstdint>
#include <string>

namespace shell {
class Writer;
}
namespace text {
class TextStore;
}

namespace ui {

// The END line of the unit `writer` runs or has just ended as `result`
// ("written", "failed", "cancelled") with engine error `code`, or that
// `cancelCause` ("operator", "signal") cancelled in `cancelState`:
// "END unit 3 cancelled: signal in state 33 (RomW_Data)".
std::string unitEndLine(const shell::Writer& writer, text::TextStore& text, const char* result, std::int32_t code,
                        const char* cancelCause = nullptr, std::int32_t cancelState = 0);

}  // namespace ui
