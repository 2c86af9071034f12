#include "ui/keyboard_window/queue_memo.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/controls/accessible_factory.h"

namespace orvex {
namespace {

// Below this many taken units the measured prefix is never cut: short queues are not worth the
// move. Past it, the prefix is cut once it is at least half the array, as the queue itself does,
// so the measures never hold more than twice the units still waiting.
constexpr qsizetype kMinCompact = 4096;

// What a screen reader reads of the memo: the whole of the queue still to be sent, read-only.
class QueueMemoAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit QueueMemoAccessible(QueueMemo* memo)
        : QAccessibleWidget(memo, QAccessible::EditableText) {}

    QueueMemo* memo() const { return static_cast<QueueMemo*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return memo()->queuedText();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.editable = false;
        s.multiLine = false;
        return s;
    }

    // No selection and no caret: the text is the engine's, not the operator's.
    void selection(int, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}

    QString text(int startOffset, int endOffset) const override {
        const QStringView all = memo()->queuedView();
        const qsizetype start = std::clamp<qsizetype>(startOffset, 0, all.size());
        const qsizetype end = std::clamp<qsizetype>(endOffset, start, all.size());
        return all.sliced(start, end - start).toString();
    }
    int characterCount() const override { return static_cast<int>(memo()->queuedLength()); }

    QRect characterRect(int offset) const override {
        if (offset < 0 || offset >= memo()->queuedLength()) return {};
        const qreal left = memo()->viewportX(offset);
        const qreal width = memo()->unitX(offset + 1) - memo()->unitX(offset);
        const QRectF local(left, QueueMemo::kTextMargin, width,
                           QFontMetricsF(memo()->font()).height());
        const QRect rect = local.toAlignedRect();
        return QRect(memo()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = memo()->viewport()->mapFromGlobal(point);
        if (!memo()->viewport()->rect().contains(local)) return -1;
        const qsizetype unit = memo()->unitAt(local.x());
        return unit < memo()->queuedLength() ? static_cast<int>(unit) : -1;
    }
    void scrollToSubstring(int startIndex, int endIndex) override {
        memo()->scrollToUnits(startIndex, endIndex);
    }
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }
};

QAccessibleInterface* queueMemoFactory(const QString& /*className*/, QObject* object) {
    if (auto* memo = qobject_cast<QueueMemo*>(object)) return new QueueMemoAccessible(memo);
    return nullptr;
}

}  // namespace

QueueMemo::QueueMemo(QWidget* parent) : QAbstractScrollArea(parent) {
    InstallAccessibleFactoryOnce<queueMemoFactory>();
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The viewport fills itself with the palette's Base (the window sets it dark); the text is
    // drawn in the palette's Text colour.
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    asciiAdvance_.fill(-1.0);
    updateScrollRange();
}

void QueueMemo::appendQueued(const QString& text) {
    if (text.isEmpty()) return;
    const qsizetype before = queue_.size();
    if (before == 0) {
        xs_.assign(1, 0.0);
        head_ = 0;
    }
    queue_.append(text);
    qsizetype from = head_ + before;
    // A pair split across two reports: measure it again as a whole.
    if (before > 0 && text.front().isLowSurrogate() &&
        queue_.view().at(before - 1).isHighSurrogate())
        --from;
    measureFrom(from);
    updateScrollRange();
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleTextInsertEvent event(this, static_cast<int>(before), text);
        QAccessible::updateAccessibility(&event);
    }
}

void QueueMemo::dropQueued(int count) {
    if (count <= 0 || queue_.empty()) return;
    const qsizetype n = std::min<qsizetype>(count, queue_.size());
    QString removed;
    if (QAccessible::isActive()) removed = queue_.view().first(n).toString();
    for (qsizetype i = 0; i < n; ++i) queue_.pop();
    if (queue_.empty()) {
        // Keep the capacity: the next text is usually on its way.
        xs_.resize(1);
        xs_[0] = 0.0;
        head_ = 0;
    } else {
        head_ += n;
        const auto size = static_cast<qsizetype>(xs_.size());
        if (head_ >= kMinCompact && head_ * 2 >= size) {
            // Cut the taken prefix and move the origin to the new head, which keeps the
            // positions small however long the sender runs.
            const qreal base = xs_[head_];
            for (qsizetype k = head_; k < size; ++k) xs_[k - head_] = xs_[k] - base;
            xs_.resize(size - head_);
            head_ = 0;
        }
    }
    updateScrollRange();
    viewport()->update();
    if (!removed.isEmpty()) {
        QAccessibleTextRemoveEvent event(this, 0, removed);
        QAccessible::updateAccessibility(&event);
    }
}

void QueueMemo::clearQueued() {
    if (queue_.empty()) return;
    QString removed;
    if (QAccessible::isActive()) removed = queue_.remaining();
    queue_.clear();
    xs_.assign(1, 0.0);
    xs_.shrink_to_fit();
    head_ = 0;
    updateScrollRange();
    viewport()->update();
    if (!removed.isEmpty()) {
        QAccessibleTextRemoveEvent event(this, 0, removed);
        QAccessible::updateAccessibility(&event);
    }
}

qreal QueueMemo::advance(QStringView units, qsizetype i, qsizetype* taken) {
    const QChar c = units.at(i);
    const char16_t u = c.unicode();
    if (u < asciiAdvance_.size()) {
        *taken = 1;
        qreal& cached = asciiAdvance_[u];
        if (cached < 0) cached = QFontMetricsF(font(), this).horizontalAdvance(c);
        return cached;
    }
    if (c.isHighSurrogate() && i + 1 < units.size() && units.at(i + 1).isLowSurrogate()) {
        *taken = 2;
        return QFontMetricsF(font(), this).horizontalAdvance(units.sliced(i, 2).toString());
    }
    *taken = 1;
    return QFontMetricsF(font(), this).horizontalAdvance(c);
}

void QueueMemo::measureFrom(qsizetype from) {
    const QStringView units = queue_.view();
    xs_.resize(from + 1);
    xs_.reserve(head_ + units.size() + 1);
    qreal x = xs_[from];
    qsizetype i = from - head_;
    while (i < units.size()) {
        qsizetype taken = 1;
        x += advance(units, i, &taken);
        // The low half of a pair is measured with its high half and takes no width of its own.
        for (qsizetype t = 0; t < taken; ++t) xs_.push_back(x);
        i += taken;
    }
}

void QueueMemo::resetMeasures() {
    asciiAdvance_.fill(-1.0);
    xs_.assign(1, 0.0);
    head_ = 0;
    measureFrom(0);
    updateScrollRange();
    viewport()->update();
}

void QueueMemo::updateScrollRange() {
    QScrollBar* bar = horizontalScrollBar();
    const int viewWidth = viewport()->width();
    const auto contentWidth = static_cast<qint64>(std::ceil(queuedWidth())) + 2 * kTextMargin;
    const auto maximum =
        std::clamp<qint64>(contentWidth - viewWidth, 0, std::numeric_limits<int>::max());
    bar->setRange(0, static_cast<int>(maximum));
    bar->setPageStep(std::max(1, viewWidth));
    bar->setSingleStep(std::max(1, QFontMetrics(font(), this).averageCharWidth()));
}

qsizetype QueueMemo::unitAt(int x) const {
    const qreal target = x - kTextMargin + horizontalScrollBar()->value();
    if (target < 0) return 0;
    // The first unit whose end lies past the target holds it.
    const auto begin = xs_.begin() + head_ + 1;
    const auto it = std::upper_bound(begin, xs_.end(), target + xs_[head_]);
    return it - begin;
}

qreal QueueMemo::viewportX(qsizetype index) const {
    return kTextMargin - horizontalScrollBar()->value() + unitX(index);
}

void QueueMemo::scrollToUnits(qsizetype first, qsizetype last) {
    const qsizetype n = queue_.size();
    first = std::clamp<qsizetype>(first, 0, n);
    last = std::clamp<qsizetype>(last, first, n);
    QScrollBar* bar = horizontalScrollBar();
    const qreal left = unitX(first);
    const qreal right = unitX(last) + 2 * kTextMargin;
    const int width = viewport()->width();
    if (left < bar->value()) {
        bar->setValue(static_cast<int>(std::floor(left)));
    } else if (right > bar->value() + width) {
        bar->setValue(static_cast<int>(std::ceil(std::max(left, right - width))));
    }
}

void QueueMemo::paintEvent(QPaintEvent* event) {
    const QStringView units = queue_.view();
    if (units.isEmpty()) return;
    const QRect area = event->rect();
    qsizetype first = unitAt(area.left());
    qsizetype last = std::min(unitAt(area.right()) + 1, units.size());
    if (first >= last) return;
    // Start and end on whole pairs; a lone low half at the front (its high half already taken)
    // has no width and nothing to show.
    if (units.at(first).isLowSurrogate()) {
        if (first > 0 && units.at(first - 1).isHighSurrogate()) {
            --first;
        } else {
            ++first;
        }
    }
    if (last < units.size() && units.at(last - 1).isHighSurrogate() &&
        units.at(last).isLowSurrogate())
        ++last;
    if (first >= last) return;

    QPainter painter(viewport());
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::Text));
    const qreal baseline = kTextMargin + QFontMetricsF(font(), this).ascent();
    painter.drawText(QPointF(viewportX(first), baseline),
                     units.sliced(first, last - first).toString());
}

void QueueMemo::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void QueueMemo::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) resetMeasures();
}

}  // namespace orvex
