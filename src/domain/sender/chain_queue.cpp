/*
 * Moves whole segments between two chains that share `next`: those waiting and those retired, so a
 * segment belongs to one chain at a time. Taking and clearing only relink segments. The text
 * overload of append frees the retired chain before it allocates.
 */
#include "domain/sender/chain_queue.h"

namespace orvex {

ChainQueue::~ChainQueue() {
    DeleteChain(head_);
    DeleteChain(retired_);
}

void ChainQueue::DeleteChain(QueueSegment* chain) {
    while (chain != nullptr) {
        QueueSegment* next = chain->next;
        delete chain;
        chain = next;
    }
}

void ChainQueue::append(QStringView text) {
    DeleteChain(TakeRetired());
    append(std::make_unique<QueueSegment>(text.toString()));
}

void ChainQueue::append(std::unique_ptr<QueueSegment> segment) {
    if (!segment) return;
    QueueSegment* s = segment.release();
    s->next = nullptr;
    // Counts only what is still untaken: text of 5 with head 2 adds 3 to size_.
    const qsizetype n = s->text.size() - s->head;
    if (n <= 0) {
        Retire(s);
        return;
    }
    if (tail_ != nullptr)
        tail_->next = s;
    else
        head_ = s;
    tail_ = s;
    size_ += n;
}

void ChainQueue::Retire(QueueSegment* segment) {
    segment->next = retired_;
    retired_ = segment;
}

void ChainQueue::clear() {
    if (head_ == nullptr) return;
    tail_->next = retired_;
    retired_ = head_;
    head_ = tail_ = nullptr;
    size_ = 0;
}

void ChainQueue::pop() {
    if (head_ == nullptr) return;
    --size_;
    // A linked segment has at least one unit left, which front() relies on, so a segment must
    // leave with its last unit.
    if (++head_->head < head_->text.size()) return;
    QueueSegment* spent = head_;
    head_ = spent->next;
    // Otherwise the next append would link behind a retired segment.
    if (head_ == nullptr) tail_ = nullptr;
    Retire(spent);
}

QString ChainQueue::remaining() const {
    QString out;
    out.reserve(size_);
    for (const QueueSegment* s = head_; s != nullptr; s = s->next)
        out.append(QStringView(s->text).sliced(s->head));
    return out;
}

QueueSegment* ChainQueue::TakeRetired() {
    QueueSegment* r = retired_;
    retired_ = nullptr;
    return r;
}

}  // namespace orvex
