// Memo2 follows the engine's queue reports and shows exactly what is still to be sent: the whole
// of it, however long, measured and drawn without touching more than the reported text.
#include "ui/keyboard_window/queue_memo.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QFontMetricsF>
#include <QImage>
#include <QScrollBar>
#include <QString>
#include <algorithm>
#include <cmath>
#include <variant>
#include <vector>

#include "support/qstring_print.h"

namespace orvex {
namespace {

struct Append {
    QString text;
};
struct Drop {
    int count;
};
struct Clear {};
using Report = std::variant<Append, Drop, Clear>;

// A reference model of the queue: what the memo must mirror.
void apply(const Report& report, QueueMemo& memo, QString& model) {
    if (const auto* a = std::get_if<Append>(&report)) {
        memo.appendQueued(a->text);
        model += a->text;
    } else if (const auto* d = std::get_if<Drop>(&report)) {
        memo.dropQueued(d->count);
        model.remove(0, std::max(0, d->count));
    } else {
        memo.clearQueued();
        model.clear();
    }
}

void expectMirrors(const QueueMemo& memo, const QString& model) {
    EXPECT_EQ(memo.queuedText(), model);
    EXPECT_EQ(memo.toPlainText(), model);
    EXPECT_EQ(memo.queuedLength(), model.size());
    // Only a lone low half (its high half already sent) has no width of its own.
    const bool blank = model.isEmpty() || (model.size() == 1 && model.front().isLowSurrogate());
    EXPECT_EQ(memo.queuedWidth() > 0, !blank);
    for (qsizetype i = 0; i < model.size(); ++i) EXPECT_LE(memo.unitX(i), memo.unitX(i + 1)) << i;
}

// The content width the scroll bar has to cover beyond the viewport.
int expectedMaximum(const QueueMemo& memo) {
    const auto content =
        static_cast<int>(std::ceil(memo.queuedWidth())) + 2 * QueueMemo::kTextMargin;
    return std::max(0, content - memo.viewport()->width());
}

TEST(QueueMemo, FollowsAppendDropAndClearReportsExactly) {
    const std::vector<Report> reports = {
        Append{QStringLiteral("CQ CQ")},
        Drop{1},
        Drop{1},
        Append{QStringLiteral("DE JA1")},
        Drop{3},
        Drop{0},
        Drop{-2},
        Append{QStringLiteral("")},
        Drop{100},
        Drop{1},
        Append{QStringLiteral("ｺﾝﾆﾁﾊ")},
        Clear{},
        Clear{},
        Append{QStringLiteral("73")},
    };
    QueueMemo memo;
    QString model;
    for (size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(i);
        apply(reports[i], memo, model);
        expectMirrors(memo, model);
    }
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("73"));
}

TEST(QueueMemo, PositionsAfterDropsMatchAFreshMeasureOfWhatRemains) {
    // A drop only moves the head: what remains must sit where a memo fed just that text puts it.
    QueueMemo memo;
    QString model;
    apply(Append{QStringLiteral("iWiW mm.")}, memo, model);
    apply(Append{QStringLiteral("ｺﾝ 1")}, memo, model);
    for (int drop : {0, 1, 2, 3}) {
        SCOPED_TRACE(drop);
        apply(Drop{drop}, memo, model);
        QueueMemo fresh;
        fresh.appendQueued(model);
        ASSERT_EQ(memo.queuedLength(), fresh.queuedLength());
        for (qsizetype i = 0; i <= model.size(); ++i)
            EXPECT_DOUBLE_EQ(memo.unitX(i), fresh.unitX(i)) << i;
    }
}

TEST(QueueMemo, SurrogatePairsAreMeasuredWholeEvenWhenSplitAcrossReports) {
    const QString whole = QString::fromUtf8("X😀Y😀");
    QueueMemo once;
    once.appendQueued(whole);
    // The same text with each pair cut between two reports.
    QueueMemo split;
    QString model;
    apply(Append{whole.left(2)}, split, model);
    apply(Append{whole.mid(2, 2)}, split, model);
    apply(Append{whole.mid(4)}, split, model);
    expectMirrors(split, whole);
    for (qsizetype i = 0; i <= whole.size(); ++i)
        EXPECT_DOUBLE_EQ(split.unitX(i), once.unitX(i)) << i;
    // The low half takes no width of its own: the pair's advance belongs to the high half.
    EXPECT_DOUBLE_EQ(once.unitX(2), once.unitX(3));
    EXPECT_GT(once.unitX(2), once.unitX(1));

    // Taking units one by one, also through a pair, keeps the mirror exact.
    while (!model.isEmpty()) {
        SCOPED_TRACE(model.size());
        apply(Drop{1}, split, model);
        expectMirrors(split, model);
    }
}

TEST(QueueMemo, AMegabyteQueueStaysExactThroughoutItsSending) {
    // Long enough that the measures are cut and rebased many times while it drains.
    constexpr qsizetype kSize = 1 << 20;
    QString big(kSize, Qt::Uninitialized);
    for (qsizetype i = 0; i < kSize; ++i) big[i] = QChar(static_cast<char16_t>(u'A' + i % 26));
    QueueMemo memo;
    memo.resize(400, 96);
    memo.show();
    memo.appendQueued(big);

    // Reference widths: each letter's advance, summed over what remains.
    const QFontMetricsF metrics(memo.font(), &memo);
    std::vector<double> prefix(kSize + 1, 0.0);
    for (qsizetype i = 0; i < kSize; ++i)
        prefix[i + 1] = prefix[i] + metrics.horizontalAdvance(big.at(i));

    qsizetype head = 0;
    QString tail;  // appended while sending
    int lastMaximum = memo.horizontalScrollBar()->maximum();
    EXPECT_EQ(lastMaximum, expectedMaximum(memo));
    EXPECT_EQ(memo.toPlainText(), big);
    int step = 1;
    qsizetype drops = 0;
    while (head < kSize) {
        const int n = static_cast<int>(std::min<qsizetype>(step, kSize - head));
        memo.dropQueued(n);
        head += n;
        step = step % 5 + 1;
        if (++drops % 40000 != 0 && head < kSize) continue;
        SCOPED_TRACE(head);
        ASSERT_EQ(memo.queuedLength(), kSize - head + tail.size());
        ASSERT_EQ(memo.toPlainText(), big.sliced(head) + tail);
        if (tail.isEmpty()) {
            EXPECT_NEAR(memo.queuedWidth(), prefix[kSize] - prefix[head], 1e-3);
            EXPECT_NEAR(memo.unitX(1), prefix[head + 1] - prefix[head], 1e-6);
        }
        const int maximum = memo.horizontalScrollBar()->maximum();
        EXPECT_EQ(maximum, expectedMaximum(memo));
        if (tail.isEmpty()) {
            EXPECT_LE(maximum, lastMaximum);
        }
        lastMaximum = maximum;
        if (drops == 40000 * 5) {
            tail = QStringLiteral("DE JA1ZZZ");
            memo.appendQueued(tail);
        }
    }
    // Only the text appended on the way is left, and then nothing.
    EXPECT_EQ(memo.toPlainText(), tail);
    memo.dropQueued(static_cast<int>(tail.size()) + 5);
    EXPECT_TRUE(memo.toPlainText().isEmpty());
    EXPECT_EQ(memo.queuedWidth(), 0);
    EXPECT_EQ(memo.horizontalScrollBar()->maximum(), 0);
}

TEST(QueueMemo, ScrollRangeGrowsWithAppendsAndShrinksWithDrops) {
    QueueMemo memo;
    memo.resize(300, 96);
    memo.show();
    QScrollBar* bar = memo.horizontalScrollBar();
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_EQ(bar->pageStep(), memo.viewport()->width());

    std::vector<int> maxima;
    for (int i = 0; i < 12; ++i) {
        memo.appendQueued(QStringLiteral("CQ DE JA1 "));
        EXPECT_EQ(bar->maximum(), expectedMaximum(memo)) << i;
        maxima.push_back(bar->maximum());
    }
    EXPECT_GT(maxima.back(), maxima.front());
    EXPECT_TRUE(std::is_sorted(maxima.begin(), maxima.end()));
    EXPECT_GT(maxima.back(), 0);

    // Scrolled to the far end, drops pull the end in and the position follows the range.
    bar->setValue(bar->maximum());
    int last = bar->maximum();
    while (memo.queuedLength() > 0) {
        memo.dropQueued(7);
        EXPECT_EQ(bar->maximum(), expectedMaximum(memo));
        EXPECT_LE(bar->maximum(), last);
        EXPECT_LE(bar->value(), bar->maximum());
        last = bar->maximum();
    }
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0);

    // A font change remeasures what is queued.
    memo.appendQueued(QStringLiteral("CQ CQ CQ CQ CQ CQ CQ CQ CQ CQ CQ CQ CQ CQ CQ"));
    const qreal before = memo.queuedWidth();
    QFont bigger = memo.font();
    bigger.setPixelSize(QFontInfo(memo.font()).pixelSize() * 2);
    memo.setFont(bigger);
    EXPECT_GT(memo.queuedWidth(), before * 1.5);
    EXPECT_EQ(bar->maximum(), expectedMaximum(memo));
}

TEST(QueueMemo, UnitAtFindsTheUnitUnderAViewportPosition) {
    QueueMemo memo;
    memo.resize(600, 96);
    memo.show();
    const QString text = QStringLiteral("iWiW. mMl");
    memo.appendQueued(text);
    EXPECT_EQ(memo.unitAt(-50), 0);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qreal middle = (memo.viewportX(i) + memo.viewportX(i + 1)) / 2;
        EXPECT_EQ(memo.unitAt(static_cast<int>(std::floor(middle))), i) << i;
    }
    EXPECT_EQ(memo.unitAt(static_cast<int>(std::ceil(memo.viewportX(text.size()))) + 1),
              text.size());
}

class QueueMemoPaint : public ::testing::Test {
protected:
    void SetUp() override {
        QPalette palette = memo.palette();
        palette.setColor(QPalette::Base, Qt::black);
        palette.setColor(QPalette::Text, Qt::white);
        memo.setPalette(palette);
        QFont font = memo.font();
        font.setPixelSize(24);
        memo.setFont(font);
        memo.resize(320, 96);
        memo.show();
    }

    QImage renderViewport() {
        QImage image(memo.viewport()->size(), QImage::Format_RGB32);
        image.fill(Qt::red);  // anything left unpainted would show
        memo.viewport()->render(&image);
        return image;
    }

    // Columns [from, to) of the image hold a pixel other than the background.
    static bool inked(const QImage& image, int from, int to) {
        for (int x = std::max(0, from); x < std::min(to, image.width()); ++x) {
            for (int y = 0; y < image.height(); ++y) {
                if (image.pixel(x, y) != qRgb(0, 0, 0)) return true;
            }
        }
        return false;
    }

    QueueMemo memo;
};

TEST_F(QueueMemoPaint, ShortTextIsDrawnFromTheLeftAndNothingPastItsEnd) {
    memo.appendQueued(QStringLiteral("MWM"));
    const QImage image = renderViewport();
    const int firstEnd = static_cast<int>(std::ceil(memo.viewportX(1)));
    EXPECT_TRUE(inked(image, 0, firstEnd));
    const int end = static_cast<int>(std::ceil(memo.viewportX(memo.queuedLength()))) + 1;
    EXPECT_TRUE(inked(image, firstEnd, end));
    EXPECT_FALSE(inked(image, end, image.width()));

    // Taking the text leaves only background.
    memo.dropQueued(3);
    EXPECT_FALSE(inked(renderViewport(), 0, memo.viewport()->width()));
}

TEST_F(QueueMemoPaint, ScrolledToTheEndTheLastCharactersAreDrawn) {
    QString text(200, QLatin1Char(' '));
    text += QStringLiteral("MM");
    memo.appendQueued(text);
    QScrollBar* bar = memo.horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // At the start only spaces are in view.
    EXPECT_FALSE(inked(renderViewport(), 0, memo.viewport()->width()));
    bar->setValue(bar->maximum());
    const QImage image = renderViewport();
    const int lastStart = static_cast<int>(std::floor(memo.viewportX(text.size() - 2)));
    EXPECT_FALSE(inked(image, 0, lastStart - 1));
    EXPECT_TRUE(inked(image, lastStart, image.width()));
}

TEST(QueueMemoAccess, ExposesTheWholeQueueReadOnly) {
    QueueMemo memo;
    QString text;
    for (int i = 0; i < 5000; ++i) text += QChar(u'A' + i % 26);
    memo.appendQueued(text);
    memo.dropQueued(3);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&memo);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::EditableText);
    EXPECT_TRUE(iface->state().readOnly);
    EXPECT_EQ(iface->text(QAccessible::Value), text.mid(3));
    QAccessibleTextInterface* textIface = iface->textInterface();
    ASSERT_NE(textIface, nullptr);
    EXPECT_EQ(textIface->characterCount(), text.size() - 3);
    EXPECT_EQ(textIface->text(0, textIface->characterCount()), text.mid(3));
    EXPECT_EQ(textIface->text(10, 13), text.mid(13, 3));
}

}  // namespace
}  // namespace orvex
