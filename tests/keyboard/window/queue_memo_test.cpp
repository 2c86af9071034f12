// Memo2 follows the engine's queue reports and shows exactly what is still to be sent.
#include <gtest/gtest.h>

#include <QString>
#include <variant>

#include "form_fixture.h"
#include "keyboard/window/queue_memo.h"

namespace orvex {
namespace {

struct Append { QString text; };
struct Drop { int count; };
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
    EXPECT_EQ(memo.toPlainText(), model.left(memo.shownLength()));
    // Whole up to the limit, and never less than half of it while more is waiting.
    EXPECT_GE(memo.shownLength(), std::min<qsizetype>(model.size(), QueueMemo::kShownLimit / 2));
    EXPECT_LE(memo.shownLength(), QueueMemo::kShownLimit + 1);
    if (model.size() <= QueueMemo::kShownLimit) {
        EXPECT_EQ(memo.toPlainText(), model);
    }
}

TEST(QueueMemo, FollowsAppendDropAndClearReportsExactly) {
    const std::vector<Report> reports = {
        Append{QStringLiteral("CQ CQ")}, Drop{1}, Drop{1}, Append{QStringLiteral("DE JA1")}, Drop{3}, Drop{0}, Drop{-2},
        Append{QStringLiteral("")}, Drop{100}, Drop{1}, Append{QStringLiteral("ｺﾝﾆﾁﾊ")}, Clear{}, Clear{}, Append{QStringLiteral("73")},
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

TEST(QueueMemo, ALongQueueShowsItsBeginningAndMovesTheRestIn) {
    QString big;
    for (int i = 0; i < 3 * QueueMemo::kShownLimit + 17; ++i) big += QChar(u'A' + i % 26);
    QueueMemo memo;
    QString model;
    apply(Append{big}, memo, model);
    expectMirrors(memo, model);
    EXPECT_EQ(memo.shownLength(), QueueMemo::kShownLimit);

    // Take it all, in steps of varying size, with an append in the middle.
    int step = 1;
    int rounds = 0;
    while (!model.isEmpty()) {
        SCOPED_TRACE(rounds);
        apply(Drop{step}, memo, model);
        expectMirrors(memo, model);
        step = step % 97 + 1;
        if (++rounds == 40) apply(Append{QStringLiteral("XYZ")}, memo, model);
    }
    EXPECT_TRUE(memo.toPlainText().isEmpty());
}

TEST(QueueMemo, NeverShowsHalfASurrogatePairAtItsEnd) {
    // A pair across the limit: the shown part takes it whole.
    QString text(QueueMemo::kShownLimit - 1, QLatin1Char('A'));
    text += QString::fromUtf8("😀B");
    QueueMemo memo;
    QString model;
    apply(Append{text}, memo, model);
    expectMirrors(memo, model);
    EXPECT_EQ(memo.shownLength(), QueueMemo::kShownLimit + 1);
    // Taking units one by one, also through the pair, keeps the mirror exact.
    for (int i = 0; i < 4; ++i) apply(Drop{QueueMemo::kShownLimit / 2}, memo, model);
    expectMirrors(memo, model);
}

}  // namespace
}  // namespace orvex
