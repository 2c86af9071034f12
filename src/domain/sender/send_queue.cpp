#include "domain/sender/send_queue.h"

namespace orvex {

void SendQueue::append(QStringView text) {
    if (text.isEmpty()) return;
    if (empty()) {
        // Nothing waiting: start over at the front instead of growing behind a dead prefix.
        buffer_.resize(0);
        head_ = 0;
    }
    buffer_.append(text);
}

void SendQueue::clear() {
    buffer_ = QString();
    head_ = 0;
}

void SendQueue::pop() {
    if (empty()) return;
    ++head_;
    if (head_ == buffer_.size()) {
        // Drained: keep the capacity (no free on the tick path), forget the text.
        buffer_.resize(0);
        head_ = 0;
    } else if (head_ >= kMinCompact && head_ * 2 >= buffer_.size()) {
        // The buffer is never shared (views and copies are taken with toString()), so this
        // moves the tail down in place without allocating.
        buffer_.remove(0, head_);
        head_ = 0;
    }
}

}  // namespace orvex
