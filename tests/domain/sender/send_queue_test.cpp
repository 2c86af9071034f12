// The send queue against a plain string model, across the in-place cuts of its consumed prefix.

#include "domain/sender/send_queue.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace orvex {
namespace {

TEST(SendQueue, BasicsAndEmptyQueue) {
    SendQueue q;
    EXPECT_TRUE(q.empty());
    EXPECT_EQ(q.size(), 0);
    q.pop();  // harmless on an empty queue
    EXPECT_TRUE(q.remaining().isEmpty());
    q.append(u"AB");
    q.append(u"");
    q.append(u"C");
    EXPECT_EQ(q.remaining(), QStringLiteral("ABC"));
    EXPECT_EQ(q.front(), u'A');
    q.pop();
    EXPECT_EQ(q.front(), u'B');
    EXPECT_EQ(q.size(), 2);
    q.clear();
    EXPECT_TRUE(q.empty());
    q.append(u"Z");
    EXPECT_EQ(q.remaining(), QStringLiteral("Z"));
}

// Random appends and pops, with long runs of pops so the prefix cut happens many times; the
// queue must always hold exactly what the model holds.
TEST(SendQueue, MatchesAStringModelThroughManyCuts) {
    QRandomGenerator rng(7);
    SendQueue q;
    QString model;
    int counter = 0;
    for (int round = 0; round < 400; ++round) {
        const int add = rng.bounded(6000);
        QString chunk;
        for (int i = 0; i < add; ++i)
            chunk += QChar(static_cast<char16_t>(0x20 + counter++ % 0xFFC0));
        q.append(chunk);
        model += chunk;
        const int take = rng.bounded(7000);
        for (int i = 0; i < take && !model.isEmpty(); ++i) {
            ASSERT_EQ(q.front(), model.front().unicode());
            q.pop();
            model.remove(0, 1);
        }
        ASSERT_EQ(q.size(), model.size());
        ASSERT_EQ(q.empty(), model.isEmpty());
        if (round % 37 == 0) {
            ASSERT_EQ(q.remaining(), model);
        }
    }
    EXPECT_EQ(q.remaining(), model);
}

}  // namespace
}  // namespace orvex
