#include "app/memoLogView.h"

#include <QAbstractTextDocumentLayout>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

namespace app {

namespace {

QString toQt(const std::string& s) { return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size())); }

// Lays the block out at the view's width when it has not been yet (the
// view lays out only what it shows) and returns its rows.
int rowsOf(QPlainTextDocumentLayout* layout, const QTextBlock& block) {
    if (block.layout()->lineCount() == 0) layout->blockBoundingRect(block);
    return std::max(1, block.layout()->lineCount());
}

}  // namespace

MemoLogView::MemoLogView(QPlainTextEdit& memo) : memo_(memo) {
    QObject::connect(memo_.document(), &QTextDocument::contentsChanged, &memo_, [this] { cachedRows_ = -1; });
}

MemoLogView::~MemoLogView() = default;

std::string MemoLogView::text() const {
    std::string out;
    const QTextDocument* doc = memo_.document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        out += b.text().toLocal8Bit().toStdString();
        if (b.next().isValid()) out += "\r\n";
    }
    return out;
}

void MemoLogView::setText(const std::string& text) {
    // Every CR LF (and a lone CR or LF) becomes a paragraph break.
    memo_.setPlainText(toQt(text));
}

void MemoLogView::appendLine(const std::string& line) {
    QTextCursor c(memo_.document());
    c.movePosition(QTextCursor::End);
    if (memo_.document()->lastBlock().length() > 1) c.insertBlock();  // text without a final break
    c.insertText(toQt(line));
    c.insertBlock();
}

void MemoLogView::extendLastLine(const std::string& more) {
    if (more.empty()) return;  // nothing changes: keep the cached rows
    QTextDocument* doc = memo_.document();
    QTextBlock last = doc->lastBlock();
    if (last.length() <= 1 && !last.previous().isValid()) {  // no line yet
        appendLine(more);
        return;
    }
    QTextCursor c(doc);
    if (last.length() <= 1) {
        c.setPosition(last.previous().position() + last.previous().length() - 1);
    } else {
        c.movePosition(QTextCursor::End);
    }
    c.insertText(toQt(more));
}

int MemoLogView::rowCount() const {
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(memo_.document()->documentLayout());
    const int width = memo_.viewport()->width();  // what the view wraps at
    if (cachedRows_ >= 0 && width == cachedWidth_) return cachedRows_;

    int rows = 0;
    const QTextDocument* doc = memo_.document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (!b.next().isValid() && b.length() <= 1) break;  // the caret's empty paragraph
        rows += layout ? rowsOf(layout, b) : 1;
    }
    cachedRows_ = rows;
    cachedWidth_ = width;
    return rows;
}

void MemoLogView::removeFirstRow() {
    QTextDocument* doc = memo_.document();
    QTextBlock first = doc->begin();
    if (!first.isValid() || (!first.next().isValid() && first.length() <= 1)) return;
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(doc->documentLayout());
    const int rows = layout ? rowsOf(layout, first) : 1;

    QTextCursor c(doc);
    c.setPosition(first.position());
    if (rows <= 1) {
        // The whole line with its break.
        if (first.next().isValid())
            c.setPosition(first.next().position(), QTextCursor::KeepAnchor);
        else
            c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    } else {
        c.setPosition(first.position() + first.layout()->lineAt(0).textLength(), QTextCursor::KeepAnchor);
    }
    c.removeSelectedText();
}

void MemoLogView::caretToEnd() {
    QTextCursor c = memo_.textCursor();
    c.movePosition(QTextCursor::End);
    memo_.setTextCursor(c);
    memo_.ensureCursorVisible();
}

}  // namespace app
