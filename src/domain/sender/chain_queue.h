#pragma once
// The text sender's queue: prepared texts waiting to be keyed, as a chain of segments, taken one
// code unit at a time.
//
// Queueing a text must not make the keying wait: a text file of a megabyte is prepared off the
// keying thread and handed over as one segment, linked at the tail in O(1) without copying or
// allocating. Taking moves an index inside the head segment; a spent segment is unlinked, again
// in O(1), and parked on a retired list instead of being freed, because freeing is not for the
// keying thread either. Its owner collects the retired segments (TakeRetired) and frees them
// elsewhere; whatever is left is freed with the queue.

#include <QString>
#include <QStringView>
#include <memory>
#include <optional>

#include "domain/sender/sender_lengths.h"

namespace orvex {

struct QueueSegment {
    QString text;
    qsizetype head = 0;  // first code unit not yet taken
    QueueSegment* next = nullptr;
    // Lengths of its own, in force from its first code unit on (none: the sender's).
    std::optional<SenderLengths> lengths;

    explicit QueueSegment(QString t) : text(std::move(t)) {}
};

class ChainQueue {
public:
    ChainQueue() = default;
    ~ChainQueue();
    ChainQueue(const ChainQueue&) = delete;
    ChainQueue& operator=(const ChainQueue&) = delete;

    // Appends a copy of `text` as a new segment (allocates; frees what was retired).
    void append(QStringView text);
    // Links a prepared segment at the tail: O(1), no allocation. An empty one is retired.
    void append(std::unique_ptr<QueueSegment> segment);

    // Drops everything still waiting: O(1), the segments are retired.
    void clear();

    bool empty() const { return size_ == 0; }
    qsizetype size() const { return size_; }

    // The first waiting code unit. Only valid when !empty().
    char16_t front() const { return head_->text.at(head_->head).unicode(); }

    // Removes the first waiting code unit; nothing on an empty queue. O(1), no allocation.
    void pop();

    // The segment the first waiting code unit belongs to (null when empty).
    const QueueSegment* Head() const { return head_; }

    // A copy of the text still to be sent, for showing it. O(n): not for the keying path.
    QString remaining() const;

    // The segments done with, as a chain through `next` (null when none); the caller owns them.
    QueueSegment* TakeRetired();
    static void DeleteChain(QueueSegment* chain);

private:
    void Retire(QueueSegment* segment);

    QueueSegment* head_ = nullptr;
    QueueSegment* tail_ = nullptr;
    QueueSegment* retired_ = nullptr;
    qsizetype size_ = 0;
};

}  // namespace orvex
