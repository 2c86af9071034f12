// The text sender end to end: a queued text is keyed on the tick, received at the server and
// read back from the key runs of the datagrams with the sender's own lengths; the keyboard
// window's queue signals; the hand-back to the keyer.

#include <gtest/gtest.h>

#include <numeric>

#include "domain/sender/text_sender.h"
#include "engine_rig.h"

namespace orvex::test {
namespace {

SenderLengths SenderLengthsOf(const KeyTiming& l) {
    return MakeSenderLengths(l.DotLength, l.DashLength, l.DotSpaceLn, l.DashSpaceLn,
                             QStringLiteral("4"), QStringLiteral("7"));
}

// Reads the key runs back as Morse: "." and "-" per element, " " between characters, " / "
// for each word gap. Only exact lengths are accepted: an element or gap of any other length
// comes out as "<n?>".
QString Decode(const std::vector<int>& runs, const SenderLengths& l) {
    QString out;
    bool lastWasDot = true;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const int n = runs[i];
        if (i % 2 == 0) {
            if (n == l.DotLength) {
                out += '.';
                lastWasDot = true;
            } else if (n == l.DashLength) {
                out += '-';
                lastWasDot = false;
            } else {
                out += QStringLiteral("<%1?>").arg(n);
            }
            continue;
        }
        const int gap = lastWasDot ? l.DotSpaceLn : l.DashSpaceLn;
        const int charGap = gap + l.CharSpaceLn + 1;
        if (n == gap + 1) continue;
        if (n == charGap) {
            out += ' ';
        } else if (n > charGap && (n - charGap) % l.WordSpaceLn == 0) {
            for (int w = 0; w < (n - charGap) / l.WordSpaceLn; ++w) out += QStringLiteral(" /");
            out += ' ';
        } else {
            out += QStringLiteral("<%1?>").arg(n);
        }
    }
    return out;
}

bool SenderInstalled(EngineRig& rig) {
    bool installed = true;
    rig.OnEngine([&](EngineCore& core) { installed = core.SenderInstalled(); });
    return installed;
}

struct TextCase {
    const char* name;
    QStringList lines;
    QString queued;  // the prepared text the keyboard window's queue shows
    QString morse;
    bool langJp;  // the sender ticks "和文"
};
// Failure messages name the case instead of dumping its bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TextSending : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextSending, IsReceivedAsQueuedAndHandsBackToTheKeyer) {
    const TextCase& c = GetParam();
    EngineRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.StartUp(Through()));
    ASSERT_NO_FATAL_FAILURE(rig.Connect());
    rig.engine->Keyer().SetActiveTime(600000);
    const SenderLengths lengths = SenderLengthsOf(*rig.lengths);

    const int m0 = rig.SendMarker();
    rig.engine->Keyboard().QueueText(c.lines, QStringLiteral("4"), QStringLiteral("7"));
    ASSERT_TRUE(WaitUntil([&] { return !SenderInstalled(rig); }));
    const QByteArray stream = rig.StreamSince(m0);

    EXPECT_EQ(Decode(KeyRuns(stream), lengths), c.morse);
    EXPECT_EQ(rig.appended, QStringList{c.queued});
    EXPECT_EQ(std::accumulate(rig.dropped.begin(), rig.dropped.end(), 0), c.queued.size());
    EXPECT_EQ(rig.langJp, c.langJp ? std::vector<bool>{true} : std::vector<bool>{});
    EXPECT_EQ(rig.cleared, 0);

    // The keyer has the tick again: the paddle keys.
    const int m1 = rig.SendMarker();
    rig.board->SetPaddleContact(kDotBit, true);
    ASSERT_TRUE(rig.WaitSteps(10));
    rig.board->SetPaddleContact(kDotBit, false);
    ASSERT_TRUE(rig.WaitSteps(3));
    EXPECT_EQ(KeyRuns(rig.StreamSince(m1)).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextSending,
    ::testing::Values(
        TextCase{"Paris", {"PARIS"}, "PARIS", ".--. .- .-. .. ...", false},
        TextCase{"LinesAreJoinedWithoutAGap", {"CQ", "DE"}, "CQDE", "-.-. --.- -.. .", false},
        TextCase{"LowerCaseAndAWordGap", {"cq de"}, "CQ DE", "-.-. --.- / -.. .", false},
        TextCase{"KanaTicksWabun", {QStringLiteral("ア")}, QStringLiteral("ｱ"), "--.--", true}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; });

TEST(TextSendingAbort, EmptiesTheQueueAndHandsBack) {
    EngineRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.StartUp(Through()));
    rig.engine->Keyboard().QueueText({QStringLiteral("PARIS PARIS PARIS")}, QStringLiteral("4"),
                                     QStringLiteral("7"));
    ASSERT_TRUE(WaitUntil([&] { return !rig.dropped.empty(); }));
    rig.engine->Keyboard().AbortSending();
    ASSERT_TRUE(WaitUntil([&] { return rig.cleared == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return !SenderInstalled(rig); }));
    EXPECT_LT(std::accumulate(rig.dropped.begin(), rig.dropped.end(), 0), 17);
}

}  // namespace
}  // namespace orvex::test
