#include "keyboard/window/queue_memo.h"

#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace orvex {

QueueMemo::QueueMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Every report is an edit; an undo history of them would grow for as long as text is sent.
    document()->setUndoRedoEnabled(false);
}

void QueueMemo::appendQueued(const QString& text) {
    if (text.isEmpty()) return;
    const bool allShown = shown_ == queue_.size();
    queue_.append(text);
    if (allShown) topUp();
}

void QueueMemo::dropQueued(int count) {
    if (count <= 0 || queue_.empty()) return;
    const qsizetype n = std::min<qsizetype>(count, queue_.size());
    for (qsizetype i = 0; i < n; ++i) queue_.pop();
    const qsizetype fromShown = std::min(n, shown_);
    if (fromShown > 0) {
        QTextCursor cursor(document());
        cursor.setPosition(0);
        cursor.setPosition(static_cast<int>(fromShown), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        shown_ -= fromShown;
    }
    if (shown_ < kShownLimit / 2 && shown_ < queue_.size()) topUp();
}

void QueueMemo::clearQueued() {
    queue_.clear();
    shown_ = 0;
    clear();
}

void QueueMemo::topUp() {
    const QStringView all = queue_.view();
    qsizetype target = std::min<qsizetype>(all.size(), kShownLimit);
    // Never show half of a surrogate pair at the end: it would draw as a box until topped up.
    if (target < all.size() && target > 0 && all.at(target - 1).isHighSurrogate()) ++target;
    if (target <= shown_) return;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(all.sliced(shown_, target - shown_).toString());
    shown_ = target;
}

}  // namespace orvex
