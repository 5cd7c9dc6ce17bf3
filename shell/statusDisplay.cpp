// How this works. One tick is one engine step plus what the operator should
// see of it. The log only grows at its end: a new state renders the pieces
// of its tip line ("$" a new line, "%R" a line with the image sum, "%C" the
// unit number, anything else added to the last line), once in a write even
// when another connect attempt enters it again; an error is reported once
// (a window shows its box then) and framed by two lines of asterisks after
// it (a failed open, once explained, gets its paragraph below the frame);
// a cancel adds a note. Everything but that paragraph comes from the text store; the
// window and the command-line writer show the same words.
#include "shell/statusDisplay.h"

#include <cstdio>

#include "seq/engine.h"
#include "shell/portAdvice.h"
#include "text/textStore.h"
#include "text/fieldSplitter.h"

namespace {

constexpr char kTipsKey[] = "Seq_Mess_SequenceTips";
constexpr char kErrorTopKey[] = "Seq_Mess_Error_Top";
constexpr char kErrorMainKey[] = "Seq_Mess_Error_Main";
constexpr char kCancelKey[] = "Seq_Mess_Cancel";
constexpr char kTitleKey[] = "Sys_AppTitle";
constexpr char kStartupKey[] = "Seq_Message_00";

constexpr char kPieceDelimiter[] = "@";
constexpr char kFrameOpen[] = "\r\n***********************\r\n";
constexpr char kFrameClose[] = "\r\n***********************\r\n\r\n";

constexpr int kMaxRows = 120;
constexpr int kRowsPerTrimPass = 10;
// A start-up message longer than this is a text without its "#" line.
constexpr std::int32_t kMaxStartupLines = 1000;

bool isBlankOrControl(unsigned char c) { return c <= ' ' || c == 0x7F; }

// Blanks and control characters (DEL among them) off both ends.
std::string trimmed(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && isBlankOrControl(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && isBlankOrControl(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

}  // namespace

std::string startupText(text::TextStore& text) {
    std::string out;
    for (std::int32_t n = 0; n < kMaxStartupLines; ++n) {
        const std::string line = text.getText(kStartupKey, n);
        if (trimmed(line) == "#") break;
        if (n > 0) out += "\r\n";
        out += line;
        // Past the end of the text every lookup misses; one miss text shows
        // the gap, more would never end.
        if (line == text::TextStore::kMissText) break;
    }
    return out + "\r\n\r\n";
}

std::string stateName(text::TextStore& text, std::int32_t state) {
    text::FieldSplitter pieces;
    pieces.set(text.getText(kTipsKey, state));
    return trimmed(pieces.field(kPieceDelimiter, 0));
}

StatusDisplay::StatusDisplay(seq::Engine& engine, text::TextStore& text, LogView& log,
                             std::function<std::int32_t()> portNumber, Events events)
    : engine_(engine),
      text_(text),
      log_(log),
      portNumber_(std::move(portNumber)),
      events_(std::move(events)),
      title_(text.getText(kTitleKey, 0)) {}

void StatusDisplay::updateStatus() {
    // A port chosen during a write waits for the next one.
    if (engine_.state() <= seq::State::Ready && portNumber_) engine_.setPortNumber(portNumber_());

    const std::int32_t attemptsBefore = engine_.connectAttempts();
    const std::int32_t code = engine_.step();
    if (const std::int32_t attempt = engine_.connectAttempts(); attempt > attemptsBefore && attempt > 1)
        if (events_.onConnectRetry) events_.onConnectRetry(attempt);
    if (code != 0) {
        engine_.clearError();  // an uncleared code would come back with every step
        shell::ErrorReport report = errorReport(code);
        if (code == seq::Error::ComOpen && explain_ && !report.endsProgram) {
            const comm::SerialLink& link = engine_.link();
            const seq::Failure& f = engine_.failure();
            report.explanation = shell::explainOpenFailure(link.portNumber(), link.devicePath(),
                                                           f.cause == seq::Cause::OpenFailed ? f.link : link.lastError(),
                                                           plan_, *survey_);
        }
        exitRequested_ = report.endsProgram;
        // A window's box is open inside this call; the log is framed after.
        if (events_.onError) events_.onError(report);
        if (exitRequested_) return;  // the program ends; the log stays as it was
        std::string framed = log_.text() + kFrameOpen + report.box.text + kFrameClose;
        if (!report.explanation.empty()) {
            for (const std::string& line : report.explanation) framed += line + "\r\n";
            framed += "\r\n";
        }
        log_.setText(framed);
        log_.caretToEnd();
        return;  // the state the engine is in now shows on the next tick
    }

    const std::int32_t state = engine_.state();
    if (state == lastState_) return;
    if (state <= seq::State::Ready) {
        shownInWrite_.reset();  // between writes
    } else {
        // Another connect attempt goes through the boot steps again; their
        // lines are on the log already.
        const bool again = shownInWrite_.test(static_cast<std::size_t>(state));
        shownInWrite_.set(static_cast<std::size_t>(state));
        if (again) {
            lastState_ = state;
            return;
        }
    }
    renderState(state);
    if (events_.onStateShown) events_.onStateShown(static_cast<seq::State>(state));
}

void StatusDisplay::note(const std::string& line) {
    std::string text = log_.text();
    std::size_t at = 0;
    if (text.size() >= 2) {
        const std::size_t before = text.rfind("\r\n", text.size() - 3);
        at = before == std::string::npos ? 0 : before + 2;
    }
    text.insert(at, line + "\r\n");
    log_.setText(text);
    trimLog();
    log_.caretToEnd();
}

void StatusDisplay::renderState(std::int32_t state) {
    lastState_ = state;
    text::FieldSplitter pieces;
    pieces.set(text_.getText(kTipsKey, state));
    const std::int32_t count = pieces.count(kPieceDelimiter);
    // Field 0 is the state's name column, never shown.
    for (std::int32_t i = 1; i < count; ++i) {
        const std::string piece = pieces.field(kPieceDelimiter, i);
        if (piece == "$") {
            log_.appendLine("");
        } else if (piece == "%R") {
            char sum[16];
            std::snprintf(sum, sizeof sum, "Sum=$%04X",
                          static_cast<unsigned>(engine_.image().sum(seq::kSumFirstAddress, seq::kSumLastAddress)));
            log_.appendLine(sum);
        } else if (piece == "%C") {
            log_.extendLastLine(std::to_string(engine_.unitCount() + 1));
        } else {
            log_.extendLastLine(piece);
        }
    }
    log_.caretToEnd();
}

void StatusDisplay::trimLog() {
    while (log_.rowCount() > kMaxRows) {
        const int before = log_.rowCount();
        for (int i = 0; i < kRowsPerTrimPass; ++i) {
            log_.removeFirstRow();
            log_.caretToEnd();
        }
        if (log_.rowCount() >= before) break;  // a view that cannot shrink must not hang the tick
    }
}

void StatusDisplay::tick() {
    updateStatus();
    if (exitRequested_) return;
    trimLog();
}

shell::ErrorReport StatusDisplay::errorReport(std::int32_t code) {
    shell::ErrorReport report;
    report.code = static_cast<seq::Error>(code);
    std::string text = text_.getText(kErrorTopKey, 0);
    text::FieldSplitter pieces;
    pieces.set(text_.getText(kErrorMainKey, code));
    const std::int32_t count = pieces.count(kPieceDelimiter);
    for (std::int32_t i = 1; i < count; ++i) {
        const std::string piece = pieces.field(kPieceDelimiter, i);
        if (piece == "$")
            text += "\r\n";
        else if (piece == "%F")
            report.endsProgram = true;
        else
            text += piece;
    }
    report.box.text = std::move(text);
    report.box.caption = text_.getText(kTitleKey, 0);
    report.box.icon = platform::MessageIcon::Error;
    // Owned by the application so that the window's own buttons stay usable.
    report.box.owner = platform::MessageOwner::Application;
    return report;
}

void StatusDisplay::explainOpenFailures(shell::PortPlan plan, const platform::PortSurvey& survey) {
    explain_ = true;
    plan_ = std::move(plan);
    survey_ = &survey;
}

void StatusDisplay::startClicked() {
    // Not in Standby: that one step leads to Ready anyway.
    if (engine_.canStart() && engine_.state() == seq::State::Ready) engine_.start();
}

void StatusDisplay::cancelClicked() {
    if (!engine_.canCancel()) return;
    engine_.cancel();
    log_.setText(log_.text() + "\r\n\r\n" + text_.getText(kCancelKey, 0) + "\r\n\r\n");
    // The caret stays: the Ready block of the next tick moves it.
    if (events_.onCancelled) events_.onCancelled();
}
