#include "ui/geometry.h"

#include <cctype>
#include <climits>
#include <cstdint>

namespace ui {

int buttonWidthFor(int barWidth) {
    // Strictly below w / 3.2 = 5w / 16: one less than the ceiling.
    const std::int64_t five = 5LL * barWidth;
    // A width of 320 gives 1600 / 16 = 100 and so 99; 321 gives 100, still below 100.3. Negative
    // values need no 15 added, since integer division already rounds them up towards zero.
    const std::int64_t ceil = five >= 0 ? (five + 15) / 16 : five / 16;
    return static_cast<int>(ceil - 1);
}

FormLayout layoutForm(int cw, int ch) {
    FormLayout f;
    f.outerPanel = {3, 3, cw - 6, ch - 6};
    f.mainPanel = {f.outerPanel.left + 6, f.outerPanel.top + 6, f.outerPanel.width - 12, f.outerPanel.height - 12};
    f.progressBar = {10, f.mainPanel.height - 16 - 8, f.mainPanel.width - 20, 16};

    const int bh = 2 * f.progressBar.height;
    const int bw = buttonWidthFor(f.progressBar.width);
    const int bt = f.progressBar.top - bh - 5;
    f.buttonStart = {f.progressBar.left, bt, bw, bh};
    f.buttonExit = {f.progressBar.left + f.progressBar.width - bw, bt, bw, bh};
    f.buttonCancel = {(f.buttonStart.left + f.buttonExit.left) / 2, bt, bw, bh};
    f.log = {10, 10, f.mainPanel.width - 2 * 10, f.buttonStart.top - 10 - 8};
    return f;
}

namespace {
constexpr int kRowPadding = 8;     // above and below the text of a row
constexpr int kSummaryPadding = 4;
constexpr int kGap = 4;
constexpr int kSeedBarRow = 16 + 8;  // the main window's bar and the gap above it
}  // namespace

int gangClientHeight(int formClientHeight, int lineHeight, int ports, int maxClientHeight, int viewportFrame) {
    const int wanted = formClientHeight - kSeedBarRow + ports * (lineHeight + kRowPadding) + viewportFrame +
                       (lineHeight + kSummaryPadding) + 3 * kGap;
    return wanted < maxClientHeight ? wanted : maxClientHeight;
}

GangLayout layoutGangForm(int cw, int ch, int lineHeight, int labelWidth, int ports, int minLogHeight,
                          int viewportFrame) {
    GangLayout g;
    g.outerPanel = {3, 3, cw - 6, ch - 6};
    g.mainPanel = {g.outerPanel.left + 6, g.outerPanel.top + 6, g.outerPanel.width - 12, g.outerPanel.height - 12};
    const int w = g.mainPanel.width - 20;  // as wide as the main window's bar
    const int bh = 2 * 16;
    const int bw = buttonWidthFor(w);
    const int bt = g.mainPanel.height - 8 - bh;
    g.buttonStart = {10, bt, bw, bh};
    g.buttonExit = {10 + w - bw, bt, bw, bh};
    g.buttonCancel = {(g.buttonStart.left + g.buttonExit.left) / 2, bt, bw, bh};

    g.rowHeight = lineHeight + kRowPadding;
    g.rowsHeight = ports * g.rowHeight;
    const int sh = lineHeight + kSummaryPadding;
    const int logBottom = bt - 8;
    const int fixed = 10 + kGap + sh + kGap + kGap;  // above the rows, around the summary, above the log
    int rowsHeight = g.rowsHeight + viewportFrame;
    int logHeight = logBottom - fixed - rowsHeight;
    if (logHeight < minLogHeight) {
        logHeight = minLogHeight;
        rowsHeight = logBottom - fixed - logHeight;
        if (rowsHeight < g.rowHeight + viewportFrame) rowsHeight = g.rowHeight + viewportFrame;
    }
    g.rows = {10, 10, w, rowsHeight};
    g.summary = {10, g.rows.bottom() + kGap, w, sh};
    g.log = {10, g.summary.bottom() + kGap, w, logBottom - kGap - (g.summary.bottom() + kGap)};

    g.rowLabel = {kGap, 0, labelWidth, g.rowHeight};
    g.rowBar = {g.rowLabel.right() + kGap, kRowPadding / 2, w / 3, g.rowHeight - kRowPadding};
    g.rowLine = {g.rowBar.right() + 2 * kGap, 0, w - (g.rowBar.right() + 3 * kGap), g.rowHeight};
    return g;
}

Point formPosition(int sw, int sh, int w, int h) {
    // Sits a little above the middle: a screen height of 1000 and a window of 400 give half = 300
    // and a top of 240.
    const int half = (sh - h) / 2;
    // h * 0.8 truncated is 4h/5 truncated for every whole h.
    return {(sw - w) / 2, static_cast<int>(4LL * half / 5)};
}

Rect centreOver(const Rect& w, const Rect& m) {
    Rect r = w;
    r.left = m.left + (m.width - w.width) / 2;
    r.top = m.top + (m.height - w.height) / 2;
    return r;
}

// Left and top are corrected last, so a window larger than the area keeps its upper left corner in
// view and runs over at the right and bottom.
Rect fitToWorkArea(const Rect& w, const Rect& area) {
    Rect r = w;
    if (r.right() > area.right()) r.left = area.right() - r.width;
    if (r.left < area.left) r.left = area.left;
    if (r.bottom() > area.bottom()) r.top = area.bottom() - r.height;
    if (r.top < area.top) r.top = area.top;
    return r;
}

DialogLayout layoutPortDialog(const DialogMetrics& m) {
    DialogLayout d;
    d.notice = {m.hW, m.hW, m.wNotice, m.hNotice};
    d.field = {m.wWW + d.notice.left, d.notice.top + d.notice.height + m.hW / 2, m.wField,
               m.hFieldSample + m.hFieldBorder};
    d.deviceLine = {d.notice.left, d.field.bottom() + m.hW / 2, d.notice.width, m.hDeviceLine};

    const int bw = m.wButton;
    const int bh = 2 * m.hOkCaption;
    d.cancel = {d.notice.left + d.notice.width - bw, d.field.top + 4 * m.hFieldSample + m.hDeviceLine, bw, bh};
    d.ok = {d.cancel.left - bw - bh / 2, d.cancel.top, bw, bh};

    d.clientWidth = 2 * d.notice.left + d.notice.width;
    // Leaves half a button's height free below the buttons.
    d.clientHeight = d.cancel.top + (3 * d.cancel.height) / 2;
    return d;
}

namespace {
bool isBlankOrControl(unsigned char c) { return c <= 0x20 || c == 0x7F; }
}  // namespace

// Reads as far as the digits go: " -7 " gives -7, "12abc" gives 12 and a text without leading
// digits gives 0. Values too large are clamped to the nearest limit.
std::int32_t leadingNumber(const std::string& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && isBlankOrControl(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && isBlankOrControl(static_cast<unsigned char>(text[e - 1]))) --e;

    bool negative = false;
    if (b < e && (text[b] == '+' || text[b] == '-')) negative = text[b++] == '-';
    std::int64_t v = 0;
    for (; b < e && std::isdigit(static_cast<unsigned char>(text[b])); ++b) {
        v = v * 10 + (text[b] - '0');
        // Pinned at one above INT32_MAX, v cannot overflow however many digits follow, and negated
        // it is exactly INT32_MIN.
        if (v > INT32_MAX) v = static_cast<std::int64_t>(INT32_MAX) + 1;  // saturate; stays out of range
    }
    if (negative) v = -v;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

// Stricter than leadingNumber(): after leading spaces and one sign, everything must be a digit.
// "12 ", "+" and an empty text all give nullopt.
std::optional<std::int32_t> decimalNumber(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    std::int64_t v = 0;
    for (; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isdigit(c)) return std::nullopt;
        v = v * 10 + (c - '0');
        // One above INT32_MAX is let through for the sake of "-2147483648"; the same digits
        // without the minus are refused after the loop.
        if (v > static_cast<std::int64_t>(INT32_MAX) + 1) return std::nullopt;
    }
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

}  // namespace ui
