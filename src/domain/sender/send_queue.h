#pragma once
// The text sender's queue: prepared text waiting to be keyed, taken one code unit at a time.
//
// Taking the first character must not cost more for a long queue than for a short one: a text
// file of a megabyte is keyed one character every few ticks, and rewriting the whole remaining
// text on every take would make sending it quadratic. So the queue is a buffer plus the index of
// its head; taking moves the index. The consumed prefix is cut off in place once it is at least
// half the buffer (and not tiny), which keeps the cost amortised O(1) and the memory within
// twice the text still to be sent. Taking never allocates.

#include <QString>
#include <QStringView>

namespace orvex {

class SendQueue {
public:
    // Appends text at the end (after whatever is still waiting). Allocates as QString does.
    void append(QStringView text);

    // Drops everything still waiting and releases the buffer.
    void clear();

    bool empty() const { return head_ >= buffer_.size(); }
    qsizetype size() const { return buffer_.size() - head_; }

    // The first waiting code unit. Only valid when !empty().
    char16_t front() const { return buffer_.at(head_).unicode(); }

    // Removes the first waiting code unit; does nothing on an empty queue. Amortised O(1), no
    // allocation (a cut of the consumed prefix moves the rest within the same buffer).
    void pop();

    // Exactly the text still to be sent, as a view into the buffer: valid until the next
    // append, pop or clear.
    QStringView view() const { return QStringView(buffer_).sliced(head_); }

    // A copy of the text still to be sent, for showing it. O(n): not for the per-tick path.
    QString remaining() const { return view().toString(); }

private:
    // Below this many consumed code units the prefix is never cut: short queues are not worth
    // the move.
    static constexpr qsizetype kMinCompact = 4096;

    QString buffer_;
    qsizetype head_ = 0;
};

}  // namespace orvex
