#include "cli/console.h"

namespace cli {

void Console::logLine(const std::string& line) {
    if (quiet() || !out_) return;
    clearStatus();
    *out_ << line << '\n';
    out_->flush();
}

void Console::error(const std::string& text) { toErr(std::string(kProgramName) + ": " + text); }

void Console::raw(const std::string& text) { toErr(text); }

void Console::note(const std::string& text) {
    if (!quiet()) toErr(std::string(kProgramName) + ": " + text);
}

void Console::plain(const std::string& line) {
    if (quiet() || !out_) return;
    *out_ << line << '\n';
    out_->flush();
}

void Console::status(const std::string& line) {
    if (quiet() || !terminal() || !out_) return;
    if (shown_ && line == status_) return;
    *out_ << '\r' << line;
    if (controls_)
        *out_ << "\x1b[K";
    else if (shown_ && status_.size() > line.size())
        *out_ << std::string(status_.size() - line.size(), ' ');
    out_->flush();
    status_ = line;
    shown_ = true;
}

void Console::clearStatus() {
    if (!shown_ || !out_) return;
    if (controls_)
        *out_ << "\r\x1b[K";
    else
        *out_ << '\r' << std::string(status_.size(), ' ') << '\r';
    out_->flush();
    shown_ = false;
    status_.clear();
}

void Console::toErr(std::string text) {
    if (!err_) return;
    if (terminal()) clearStatus();  // the same screen, most likely
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
        text.erase(at, 1);  // texts break lines with CR LF; a terminal wants LF
    *err_ << text << '\n';
    err_->flush();
}

}  // namespace cli
