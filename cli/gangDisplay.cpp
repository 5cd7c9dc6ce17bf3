#include "cli/gangDisplay.h"

#include <algorithm>
#include <cstdio>

#include "platform/printable.h"

namespace cli {

// status_ takes its size from the member labels_, not from the parameter, which has been moved
// from by then. This relies on labels_ being declared before status_ in the class.
GangDisplay::GangDisplay(std::ostream* out, std::ostream* err, bool terminal, int width, Verbosity verbosity,
                         std::vector<std::string> labels, bool outputThread)
    : out_(out),
      err_(err),
      terminal_(terminal),
      width_(width < 20 ? 20 : width),
      verbosity_(verbosity),
      labels_(std::move(labels)),
      status_(labels_.size()) {
    for (const std::string& l : labels_) labelWidth_ = std::max(labelWidth_, l.size());
    // With a queue, show() reads only out_ and err_, which stay as constructed; the port lines and
    // their count belong to the calling side.
    if (outputThread) queue_ = std::make_unique<OutputQueue>([this](const OutputItem& item) { show(item); });
}

GangDisplay::~GangDisplay() { queue_.reset(); }  // shows the rest before the streams go

void GangDisplay::emit(OutputKind kind, std::string text, std::uint32_t count) {
    if (queue_)
        queue_->post(kind, std::move(text), count);
    else
        show({kind, std::move(text), count});
}

// Each item in one write, so a reader never sees two ports' words in one line.
void GangDisplay::show(const OutputItem& item) {
    std::ostream* to = item.kind == OutputKind::Error || item.kind == OutputKind::Dropped ? err_ : out_;
    if (!to) return;
    switch (item.kind) {
        // The count is the number of port lines already on the screen. Zero, for a first frame or
        // one after erase(), must send no move at all, because terminals take a move up by 0 as a
        // move by 1.
        case OutputKind::Frame:
            *to << ((item.count > 0 ? "\x1b[" + std::to_string(item.count) + "A" : std::string()) + item.text);
            break;
        case OutputKind::Error: *to << (item.text + "\n"); break;
        case OutputKind::Dropped:
            *to << (std::string(kProgramName) + ": " + std::to_string(item.count) +
                    (item.count == 1 ? " line" : " lines") + " not shown: the output was held too long\n");
            break;
        default: *to << item.text; break;
    }
    to->flush();
}

int GangDisplay::statusWidth() const {
    // The last column stays free: a terminal that wraps there would scroll.
    const int room = width_ - 1 - static_cast<int>(labelWidth_) - 2;
    // The 2 is the gap draw() puts after the label. At width 80 with a longest label of 5
    // characters this gives 80 - 1 - 5 - 2 = 72. With a very long label the floor of 10 can exceed
    // the real room, and draw() then cuts the line.
    return room < 10 ? 10 : room;
}

std::string GangDisplay::prefix(std::size_t port) const {
    return "[" + (port < labels_.size() ? labels_[port] : std::string("?")) + "] ";
}

void GangDisplay::logLine(std::size_t port, const std::string& line) {
    if (quiet() || !out_) return;
    erase();
    emit(OutputKind::RawLine, prefix(port) + line + "\n");
    draw();
}

void GangDisplay::progressLine(std::size_t port, const std::string& line) {
    if (terminal_) return;
    logLine(port, line);
}

void GangDisplay::setStatus(std::size_t port, const std::string& text) {
    if (port >= status_.size() || status_[port] == text) return;
    // Only remembered here, so many changes between two draw() calls cost one frame.
    status_[port] = text;
    dirty_ = true;
}

void GangDisplay::draw() {
    if (!terminal_ || quiet() || !out_ || closed_) return;
    // After erase() the count is 0, so the lines come back even when no status has changed.
    if (!dirty_ && shownLines_ == status_.size()) return;
    std::string screen;  // the move up over the lines shown comes with it (show())
    const auto cut = static_cast<std::size_t>(width_ - 1);
    for (std::size_t i = 0; i < status_.size(); ++i) {
        std::string label = labels_[i];
        label.resize(labelWidth_, ' ');
        std::string line = label + "  " + status_[i];
        if (line.size() > cut) line.resize(cut);
        // Clearing to the end of the line removes what a longer earlier text left there. The
        // newline after the last port leaves the cursor just below the block, where the next move
        // up starts counting.
        screen += "\r" + line + "\x1b[K\n";
    }
    emit(OutputKind::Frame, std::move(screen), static_cast<std::uint32_t>(shownLines_));
    shownLines_ = status_.size();
    dirty_ = false;
}

void GangDisplay::erase() {
    if (shownLines_ == 0 || !out_) return;
    // Up to the first port line, then away with everything below it.
    emit(OutputKind::Raw, "\x1b[" + std::to_string(shownLines_) + "A\r\x1b[J");
    shownLines_ = 0;
}

void GangDisplay::clear() {
    erase();
    // From now on draw() does nothing, so later log lines and errors still print but no longer
    // bring the port lines back.
    closed_ = true;
}

// As the one-port console's: what the user gave is shown, never obeyed.
void GangDisplay::error(const std::string& text) {
    toErr(std::string(kProgramName) + ": " + platform::printable(text, platform::LineBreaks::Kept));
}

void GangDisplay::note(const std::string& text) {
    if (!quiet()) error(text);
}

void GangDisplay::plain(const std::string& text) {
    if (quiet() || !out_) return;
    erase();
    // The text must bring its own line end; show() adds one to errors only.
    emit(OutputKind::RawLine, text);
    draw();
}

void GangDisplay::toErr(std::string text) {
    if (!err_) return;
    // Taken before erase() sets the count to 0. An error that comes before the first frame
    // therefore does not make the port lines appear early.
    const bool redraw = shownLines_ > 0;
    erase();  // the same screen, most likely
    // The search resumes where the CR was: in "a\r\nb" it is found at 1, and the text becomes
    // "a\nb".
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
        text.erase(at, 1);  // texts break lines with CR LF; a terminal wants LF
    emit(OutputKind::Error, std::move(text));
    if (redraw) draw();
}

void GangDisplay::bar(std::size_t port, std::int32_t radio, const std::string& label, const ProgressSnapshot& p) {
    const std::string unit = "No." + std::to_string(radio) + "  ";
    // The radio's number shares the port's room: with 72 columns, "No.3  " takes 6 and leaves 66
    // for the bar.
    const int width = statusWidth() - static_cast<int>(unit.size());
    setStatus(port, unit + formatProgressBar(label, p, width));
}

void GangDisplay::prompt(std::int32_t round, std::int32_t rounds, std::int32_t) {
    // --count 0 has no last round.
    note("connect the radios of round " + std::to_string(round) +
         (rounds > 0 ? " of " + std::to_string(rounds) : std::string()) + " and press Enter (Ctrl-C ends the run)");
}

void GangDisplay::summary(const std::vector<PortSummary>& rows, int, bool) { plain(formatSummary(rows)); }

std::string formatSummary(const std::vector<PortSummary>& rows) {
    std::size_t w = 4;  // "port"
    for (const PortSummary& r : rows) w = std::max(w, r.label.size());
    std::string out;
    const auto row = [&](const std::string& label, const std::string& written, const std::string& failed,
                         const std::string& failures) {
        std::string l = label;
        l.resize(w, ' ');
        char figures[48];
        std::snprintf(figures, sizeof figures, "  %7s  %6s", written.c_str(), failed.c_str());
        std::string line = l + figures;
        if (!failures.empty()) line += "  " + failures;
        out += line + "\n";
    };
    row("port", "written", "failed", "failures");
    for (const PortSummary& r : rows) {
        std::string failures;
        for (const std::string& f : r.failures) failures += (failures.empty() ? "" : ", ") + f;
        if (const auto named = static_cast<std::int32_t>(r.failures.size()); r.failed > named)
            failures += ", and " + std::to_string(r.failed - named) + " more";
        row(r.label, std::to_string(r.written), std::to_string(r.failed), failures);
    }
    return out;
}

}  // namespace cli
