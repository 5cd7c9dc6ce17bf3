// The log of the command-line writer: the same text the window shows, and
// every line handed to a printer once it is complete, that is once a later
// line has begun. The last line can still grow ("COM Open....." waits for
// its "[OK]"), so it is shown as pending until then, and printed by flush()
// at the end of the run.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "shell/textLog.h"

namespace cli {

class PrintingLog final : public TextLog {
public:
    using Printer = std::function<void(const std::string& line)>;
    explicit PrintingLog(Printer printer) : printer_(std::move(printer)) {}

    void setText(const std::string& text) override;
    void appendLine(const std::string& line) override;
    void extendLastLine(const std::string& more) override;
    void removeFirstRow() override;

    // The last line, not printed yet.
    std::string pendingLine() const;
    // Prints the last line too when it holds any text; for the end of a run.
    void flush();

private:
    void printComplete();

    Printer printer_;
    std::size_t printed_ = 0;  // characters of the text already printed, always up to a line break
};

}  // namespace cli
