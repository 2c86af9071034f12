#pragma once
// Memo2: the send queue as the operator sees it.
//
// The queue itself lives in the engine; this memo mirrors it from the engine's reports (text
// appended at the end, code units taken from the front, emptied) and so shows what is still to
// be sent, first character at the left.
//
// Why not simply keep the whole queue in the text edit: the queue is one line, and a text edit
// lays out a line as a whole. With a text file of a megabyte in the queue, every character
// taken would re-lay out the megabyte (over a second each time on a desktop machine) while the
// sender takes several characters a second. So the memo keeps the whole queue in a buffer
// whose front moves in O(1), and the edit holds only its first kShownLimit code units, far
// more than the 96-pixel memo can show. Taking a character deletes it from the front of that
// short text; when the shown part falls to half the limit, it is topped up from the buffer in
// one piece. A queue of up to kShownLimit units is shown whole; of a longer one the memo shows
// its beginning, and the rest moves in as sending proceeds.

#include <QPlainTextEdit>
#include <QString>

#include "keyboard/send_queue.h"

namespace orvex {

class QueueMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr qsizetype kShownLimit = 2048;

    explicit QueueMemo(QWidget* parent = nullptr);

    // The engine's reports, applied in the order they arrive.
    void appendQueued(const QString& text);
    void dropQueued(int count);  // more than is queued empties the memo
    void clearQueued();

    // The whole mirrored queue (the edit may show only its beginning).
    QString queuedText() const { return queue_.remaining(); }
    qsizetype queuedLength() const { return queue_.size(); }
    // How many code units the edit holds: the first ones of the queue.
    qsizetype shownLength() const { return shown_; }

private:
    void topUp();

    SendQueue queue_;
    qsizetype shown_ = 0;  // the edit's text is the first shown_ units of queue_
};

}  // namespace orvex
