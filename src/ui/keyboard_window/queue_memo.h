#pragma once
// Memo2: the send queue as the operator sees it.
//
// The queue itself lives in the engine; this memo mirrors it from the engine's reports (text
// appended at the end, code units taken from the front, emptied) and shows exactly what is
// still to be sent, the whole of it, first character at the left, scrollable sideways.
//
// Why not a text edit: the queue is one line, and a text edit lays out a line as a whole. With a
// text file of a megabyte in the queue, every character taken would re-lay out the megabyte
// (over a second each time) while the sender takes several characters a second. So the memo is
// a small view of its own: the text sits in a buffer whose front moves in O(1), next to the
// running x position of every code unit, measured once when the unit is appended. Taking
// characters moves the head of both; painting looks up the first visible unit by binary search
// and draws only the units that fit in the view. No report costs more than the text it carries.

#include <QAbstractScrollArea>
#include <QString>
#include <QStringView>
#include <array>
#include <vector>

#include "domain/sender/send_queue.h"

namespace orvex {

class QueueMemo : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Space between the frame and the text, as a text edit leaves it.
    static constexpr int kTextMargin = 4;

    explicit QueueMemo(QWidget* parent = nullptr);

    // The engine's reports, applied in the order they arrive.
    void appendQueued(const QString& text);
    void dropQueued(int count);  // more than is queued empties the memo
    void clearQueued();

    // The whole mirrored queue. O(n): for reading it, not for the per-character path.
    QString queuedText() const { return queue_.remaining(); }
    QString toPlainText() const { return queuedText(); }
    // Valid until the next report.
    QStringView queuedView() const { return queue_.view(); }
    qsizetype queuedLength() const { return queue_.size(); }

    // Pixel width of the text still queued, and the x (from the start of the text) at which the
    // unit `index` of it begins; index == queuedLength() gives the width.
    qreal queuedWidth() const { return unitX(queue_.size()); }
    qreal unitX(qsizetype index) const { return xs_[head_ + index] - xs_[head_]; }
    // The unit under a viewport point's x (queuedLength() past the end, 0 before the start).
    qsizetype unitAt(int viewportX) const;
    // The viewport x at which unit `index` is drawn at the current scroll position.
    qreal viewportX(qsizetype index) const;
    // Scrolls so that the units [first, last) are in view as far as they fit.
    void scrollToUnits(qsizetype first, qsizetype last);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Measures the buffer units from `from` (an index into xs_) to the end of the queue.
    void measureFrom(qsizetype from);
    qreal advance(QStringView units, qsizetype i, qsizetype* taken);
    void resetMeasures();
    void updateScrollRange();

    SendQueue queue_;
    // xs_[head_ + i] is the x at which queued unit i begins, from an origin fixed until the next
    // compaction; xs_ has one entry more than the units it covers (the end of the last one).
    std::vector<qreal> xs_{0.0};
    qsizetype head_ = 0;
    // Advances of ASCII by code unit, for the common case; negative = not yet measured.
    std::array<qreal, 128> asciiAdvance_{};
};

}  // namespace orvex
