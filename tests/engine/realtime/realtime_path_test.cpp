// The keying path is real-time code: per input report it must not allocate, free or take a
// mutex. Reading the code is not proof, so this executable counts every call made while a
// thread is inside the real-time section that the tick and the data plane mark (rt::Section;
// the counting allocator and mutex lock are in support/rt_calls). The engine then keys for a few
// seconds with the paddle and with a queued text, connected to a keying server, and the counts must
// be 0.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <string>

#include "domain/link/pass_phrase_file.h"
#include "engine/engine_rig.h"
#include "platform/realtime/rt_section.h"
#include "support/rt_calls/rt_calls.h"
#include "support/temp_dir.h"

namespace orvex::test {
namespace {

// The counters themselves: a section that allocates and locks is seen, one that does not is not.
TEST(RealtimePath, CountersSeeWhatASectionDoes) {
    if (!RtCallsCounted()) GTEST_SKIP() << "the allocator is the sanitizer's";
    const RtCalls before = RtCalls::Now();
    {
        rt::Section section;
        void* volatile p = std::malloc(16);
        std::free(p);
        pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
        pthread_mutex_lock(&m);
        pthread_mutex_unlock(&m);
    }
    void* volatile q = std::malloc(16);  // outside: not counted
    std::free(q);
    const RtCalls seen = RtCalls::Now() - before;
    EXPECT_EQ(seen.allocations, 1u);
    EXPECT_EQ(seen.frees, 1u);
    EXPECT_EQ(seen.locks, 1u);
}

// The same on the one-byte stream and on the extended one, whose datagrams are numbered,
// filled with their history and encoded on every step, and signed on an authenticated session.
enum class Stream { Design, Extended, ExtendedSigned };

class RealtimeStream : public ::testing::TestWithParam<Stream> {};

TEST_P(RealtimeStream, KeyingAllocatesNothingAndTakesNoLock) {
    if (!RtCallsCounted()) GTEST_SKIP() << "the allocator is the sanitizer's";
    const bool extended = GetParam() != Stream::Design;
    const bool signedStream = GetParam() == Stream::ExtendedSigned;
    TempDir dir;
    RigConfig config;
    config.inTimer = 1;
    config.pullPerStep = 0;
    // A held squeeze for a while, then dots and dashes, then nothing (the keyer idles).
    config.script = Press(kJ2Both, 10, 1500) + Press(kJ2Dot, 1600, 300) + Press(kJ2Dash, 2000, 300);
    constexpr char kPhrase[] = "correct horse battery staple";
    if (signedStream) {
        config.linkKeyFile = dir.file(QString::fromLatin1(link::kLinkKeyFileName));
        std::string error;
        ASSERT_TRUE(link::WritePassPhraseFile(config.linkKeyFile.toStdString(), kPhrase, &error))
            << error;
    }
    EngineRig rig(config);
    ASSERT_NO_FATAL_FAILURE(rig.StartUp({}));
    rig.peer.offer = extended;
    if (signedStream) rig.peer.passPhrase = kPhrase;
    ASSERT_NO_FATAL_FAILURE(rig.Connect());
    if (extended) {
        ASSERT_TRUE(WaitUntil([&] { return !rig.peer.Extended().isEmpty(); }, 20000));
    }
    if (signedStream) {
        ASSERT_TRUE(WaitUntil(
            [&] {
                bool on = false;
                rig.OnEngine([&](EngineCore& core) { on = core.Server()->Authenticated(); });
                return on;
            },
            20000));
    }
    // Warm-up is over once the first steps have run: count from here.
    const RtCalls before = RtCalls::Now();
    rig.clock.Arm();
    ASSERT_TRUE(WaitUntil([&] { return rig.clock.Now() >= 1200; }, 30000));
    // Settings published while the keyer runs: the steps that take each newest value take
    // nothing else either.
    for (int i = 0; i < 50; ++i) {
        rig.engine->Keyer().SetKeyerControls(KeyerControls{});
        rig.engine->Keyer().SetActiveTime(5000 + i);
        rig.engine->Keyer().CalcKeyTiming(KeyTimingChoice{});
    }
    ASSERT_TRUE(WaitUntil([&] { return rig.clock.Now() >= 2500; }, 30000));
    rig.engine->Keyboard().QueueText(
        {QStringLiteral("CQ CQ DE JA1ZZZ K"), QStringLiteral("ｲﾛﾊ 123")}, QStringLiteral("3"),
        QStringLiteral("7"));
    ASSERT_TRUE(WaitUntil([&] { return !rig.dropped.empty(); }));
    ASSERT_TRUE(rig.WaitSteps(1500));
    // A logger's text at a speed of its own, its abort mid-element, a tune and its abort.
    rig.engine->Keyboard().QueueLoggerText(QStringLiteral("TEST DE JA1ZZZ"), QStringLiteral("3"),
                                           QStringLiteral("7"), -2);
    ASSERT_TRUE(rig.WaitSteps(400));
    rig.engine->Keyboard().AbortNow();
    rig.engine->Keyboard().Tune(1);
    ASSERT_TRUE(rig.WaitSteps(300));
    rig.engine->Keyboard().AbortNow();
    ASSERT_TRUE(rig.WaitSteps(100));
    // The paddle held down while the local output is ticked, then the sidetone and the local
    // output unticked mid-mark (the step lets go of both), a server that refuses the stream for a
    // while (failed sends) and comes back, and its stop, which the step acts on with a key-up.
    KeyerControls local;
    local.LocalSw = true;
    rig.engine->Keyer().SetKeyerControls(local);
    rig.board->SetPaddleContact(kDotBit, true);
    ASSERT_TRUE(rig.WaitSteps(50));
    KeyerControls quiet = local;
    quiet.SideToneEnable = false;
    quiet.LocalSw = false;
    rig.engine->Keyer().SetKeyerControls(quiet);
    ASSERT_TRUE(rig.WaitSteps(50));
    rig.engine->Keyer().SetKeyerControls(KeyerControls{});
    rig.peer.GoAway();
    ASSERT_TRUE(rig.WaitSteps(100));
    ASSERT_TRUE(rig.peer.ComeBack());
    ASSERT_TRUE(rig.WaitSteps(50));
    rig.board->SetPaddleContact(kDotBit, false);
    if (signedStream)
        rig.peer.SendStopMessage();
    else
        rig.peer.SendStop();
    ASSERT_TRUE(rig.WaitLog(QStringLiteral("切断しました")));
    ASSERT_TRUE(rig.WaitSteps(50));
    const RtCalls seen = RtCalls::Now() - before;
    EXPECT_GT(rig.Steps(), 3000u);
    EXPECT_GT(rig.peer.Status().size(), 1000);
    if (extended) {
        EXPECT_GT(rig.peer.Extended().size(), 1000);
    }
    ExpectNoRtCalls(seen, "on the keying path");
}

INSTANTIATE_TEST_SUITE_P(Streams, RealtimeStream,
                         ::testing::Values(Stream::Design, Stream::Extended,
                                           Stream::ExtendedSigned),
                         [](const auto& info) {
                             switch (info.param) {
                                 case Stream::Design:
                                     return "Design";
                                 case Stream::Extended:
                                     return "Extended";
                                 case Stream::ExtendedSigned:
                                     break;
                             }
                             return "ExtendedSigned";
                         });

}  // namespace
}  // namespace orvex::test
