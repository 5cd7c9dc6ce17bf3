#include "ui/unitEnd.h"

#include "seq/states.h"
#include "shell/statusDisplay.h"
#include "shell/writer.h"

namespace ui {

std::string stopEndLine(const shell::Writer& writer, text::TextStore& text) {
    const std::int32_t state = seq::number(writer.state());
    return "END unit " + std::to_string(writer.unitCount() + 1) + " cancelled: signal in state " +
           std::to_string(state) + " (" + stateName(text, state) + ")";
}

}  // namespace ui
