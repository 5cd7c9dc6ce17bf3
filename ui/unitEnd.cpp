#include "ui/unitEnd.h"

#include "seq/failure.h"
#include "seq/states.h"
#include "shell/unitReport.h"
#include "shell/writer.h"

namespace ui {

std::string unitEndLine(const shell::Writer& writer, text::TextStore& text, const char* result, std::int32_t code,
                        const char* cancelCause, std::int32_t cancelState) {
    shell::UnitReport r;
    r.unit = writer.unitCount() + 1;  // the counter rises on the step after Completed
    r.result = result;
    if (code == seq::number(seq::Error::None) && !cancelCause && writer.lateFailure())
        r.note = shell::kGoneInReleaseNote;
    return shell::fillCause(r, writer.failure(), text, code, cancelCause, cancelState);
}

}  // namespace ui
