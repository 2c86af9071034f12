// Leaving never holds the transmitter keyed: whatever ends the stream in the middle of a mark
// ("切断", the close, a suspend, a "STOP" from the server), the server's last datagram is a
// key-up, sent first, on the one-byte stream and on the extended link (there as the tick after
// the last one). Without it the station kept the key down until its hold timeout.

#include <gtest/gtest.h>

#include <functional>

#include "domain/link/link_messages.h"
#include "engine_rig.h"

namespace orvex::test {
namespace {

struct WayOut {
    const char* name;
    std::function<void(EngineRig&)> leave;
};

const WayOut kWaysOut[] = {
    {"切断", [](EngineRig& r) { r.engine->Keyer().StopButtonClick(); }},
    {"the close (終了, the close box, SIGINT/SIGTERM/SIGHUP)",
     [](EngineRig& r) { r.engine->Shutdown(); }},
    {"a suspend", [](EngineRig& r) { r.engine->PowerSuspend(); }},
    {"a STOP from the server", [](EngineRig& r) { r.peer.SendStop(); }},
};

TEST(Leaving, EveryWayOutSendsTheKeyUpFirstWhileAMarkIsKeyed) {
    for (const bool extended : {false, true}) {
        for (const WayOut& way : kWaysOut) {
            SCOPED_TRACE(std::string(way.name) + (extended ? ", extended link" : ", one byte"));
            EngineRig rig;
            ASSERT_NO_FATAL_FAILURE(rig.StartUp(Through(), {false, true, false, false}));
            rig.peer.offer = extended;
            ASSERT_NO_FATAL_FAILURE(rig.Connect());
            if (extended) ASSERT_TRUE(WaitUntil([&] { return rig.peer.Extended().size() >= 3; }));
            // The dash contact held: the key is down on every tick from here.
            rig.board->SetPaddleContact(kDashBit, true);
            ASSERT_TRUE(WaitUntil([&] {
                const QByteArray s = rig.peer.Status();
                return s.size() >= 5 && (s.back() & 1) == 1;
            }));
            way.leave(rig);
            const auto stream = [&] {
                return rig.peer.Status().replace(char(kMarker), QByteArray());
            };
            // The key-up arrives; without it the last word kept the key down until the cap.
            EXPECT_TRUE(WaitUntil([&] { return (stream().back() & 1) == 0; }))
                << "the server's last word keeps the key down";
            // Nothing keys it again: a few more steps of the held paddle where the tick still runs
            // (after the close or a suspend none comes, so the wait is short).
            const std::uint64_t steps = rig.Steps();
            WaitUntil([&] { return rig.Steps() >= steps + 10; }, 300);
            const QByteArray status = stream();
            EXPECT_EQ(static_cast<std::uint8_t>(status.back()), 0x20) << "with the switches";
            if (extended) {
                const QList<QByteArray> datagrams = rig.peer.Extended();
                ASSERT_GE(datagrams.size(), 2);
                link::StatusDatagram last;
                link::StatusDatagram before;
                const auto decode = [](const QByteArray& b, link::StatusDatagram& d) {
                    return link::DecodeStatus(reinterpret_cast<const std::uint8_t*>(b.constData()),
                                              static_cast<std::size_t>(b.size()), d);
                };
                ASSERT_EQ(decode(datagrams.back(), last), link::DecodeResult::Ok);
                ASSERT_EQ(decode(datagrams[datagrams.size() - 2], before), link::DecodeResult::Ok);
                EXPECT_EQ(last.sequence, before.sequence + 1) << "the key-up is the next tick";
                EXPECT_EQ(link::StatusOfTick(last, last.sequence) & 1, 0);
                EXPECT_EQ(link::StatusOfTick(last, before.sequence) & 1, 1)
                    << "the history keeps the mark it ends";
            }
            rig.board->SetPaddleContact(kDashBit, false);
        }
    }
}

}  // namespace
}  // namespace orvex::test
