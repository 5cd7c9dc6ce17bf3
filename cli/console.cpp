#include "cli/console.h"

#include "platform/printable.h"

namespace cli {

void Screen::show(const OutputItem& item) {
    switch (item.kind) {
        case OutputKind::Log:
            if (!out_) return;
            // The status line is not redrawn after the log line; it stays away until the next
            // Status item.
            clearStatus();
            *out_ << item.text << '\n';
            out_->flush();
            return;
        case OutputKind::Plain:
            if (!out_) return;
            *out_ << item.text << '\n';
            out_->flush();
            return;
        case OutputKind::Error: toErr(item.text); return;
        case OutputKind::Status: status(item.text); return;
        case OutputKind::ClearStatus: clearStatus(); return;
        case OutputKind::Raw:
        case OutputKind::RawLine:
        case OutputKind::Frame:
            if (!out_) return;
            *out_ << item.text;  // not posted by this console
            out_->flush();
            return;
        case OutputKind::Dropped:
            toErr(std::string(kProgramName) + ": " + std::to_string(item.count) +
                  (item.count == 1 ? " line" : " lines") + " not shown: the output was held too long");
            return;
    }
}

void Screen::status(const std::string& line) {
    if (!out_) return;
    *out_ << '\r' << line;
    // Without escape sequences the tail of a longer old line is blanked by hand: 20 characters
    // replaced by 15 need 5 blanks.
    if (traits_.controls)
        *out_ << "\x1b[K";
    else if (shown_ && status_.size() > line.size())
        *out_ << std::string(status_.size() - line.size(), ' ');
    out_->flush();
    status_ = line;
    shown_ = true;
}

void Screen::clearStatus() {
    if (!shown_ || !out_) return;
    // Both ways leave the cursor in the first column, where the next text starts.
    if (traits_.controls)
        *out_ << "\r\x1b[K";
    else
        *out_ << '\r' << std::string(status_.size(), ' ') << '\r';
    out_->flush();
    shown_ = false;
    status_.clear();
}

void Screen::toErr(std::string text) {
    if (!err_) return;
    if (traits_.terminal) clearStatus();  // the same screen, most likely
    // Only the CR is erased, so the search resumes at the LF that has moved into its place.
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
        text.erase(at, 1);  // texts break lines with CR LF; a terminal wants LF
    *err_ << text << '\n';
    err_->flush();
}

Console::Console(std::ostream* out, std::ostream* err, TerminalTraits traits, Verbosity verbosity, bool outputThread)
    : hasOut_(out != nullptr), traits_(traits), verbosity_(verbosity), screen_(out, err, traits) {
    // From here on screen_ is drawn by the queue's thread; the caller's side keeps to
    // statusPosted_ and status_.
    if (outputThread) queue_ = std::make_unique<OutputQueue>([this](const OutputItem& item) { screen_.show(item); });
}

Console::~Console() { queue_.reset(); }  // shows the rest before the screen goes

void Console::put(OutputKind kind, std::string text) {
    if (queue_)
        queue_->post(kind, std::move(text));
    else
        screen_.show({kind, std::move(text), 0});
}

void Console::logLine(const std::string& line) {
    if (quiet() || !hasOut_) return;
    statusPosted_ = false;  // the line takes the status line's place
    status_.clear();
    put(OutputKind::Log, line);
}

// Errors and notes quote what the user gave (paths, options, settings
// values): their control bytes are shown, never obeyed by the terminal.
void Console::error(const std::string& text) {
    raw(std::string(kProgramName) + ": " + platform::printable(text, platform::LineBreaks::Kept));
}

void Console::raw(const std::string& text) {
    // On a terminal toErr() erases the status line. Were the record kept, status() would take the
    // same line for a repeat and not draw it again.
    if (terminal()) {
        statusPosted_ = false;
        status_.clear();
    }
    put(OutputKind::Error, text);
}

void Console::note(const std::string& text) {
    if (!quiet()) error(text);
}

void Console::plain(const std::string& line) {
    if (quiet() || !hasOut_) return;
    put(OutputKind::Plain, line);
}

void Console::status(const std::string& line) {
    if (quiet() || !terminal() || !hasOut_) return;
    if (statusPosted_ && line == status_) return;
    status_ = line;
    statusPosted_ = true;
    put(OutputKind::Status, line);
}

void Console::clearStatus() {
    // With nothing posted there is nothing to erase, so repeated calls add no items to the queue.
    if (!statusPosted_) return;
    statusPosted_ = false;
    status_.clear();
    put(OutputKind::ClearStatus, {});
}

void Console::drain() {
    if (queue_) queue_->drain();
}

}  // namespace cli
