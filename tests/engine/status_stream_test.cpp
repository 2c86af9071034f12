// The keying end of the status stream, driven as the data plane's steps drive it, into a UDP
// peer on 127.0.0.1: one byte per step while ReadySend is set; on the extended link one numbered
// datagram per step carrying the ticks before it, numbered from 0 again for each new session; a
// requested datagram that goes out while the stream is paused; a "STOP" that ends the stream
// with a key-up on the step that sees it; a host name not looked up yet asked for instead of a
// send.

#include "engine/status_stream.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "domain/keyer/sw_info.h"
#include "engine/loopback_target.h"
#include "support/udp_peer.h"

namespace orvex::test {
namespace {

class StatusStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
    }
    void TearDown() override { ::close(fd); }

    SendTarget Target(bool extended) const {
        SendTarget t = LoopbackTarget(fd, peer.port());
        t.extended = extended;
        t.tickMicros = 2000;
        return t;
    }
    // One step as the keyer makes it: the tick begins, then its status byte.
    void Step(bool keyDown, std::uint8_t swInfo = 0) {
        if (stream.Extended()) stream.BeginTick(swInfo);
        stream.SendStatus(StatusByte(swInfo, keyDown));
    }
    std::vector<link::StatusDatagram> ExtendedReceived() {
        std::vector<link::StatusDatagram> out;
        while (const std::optional<Datagram> d = peer.Receive(500)) {
            link::StatusDatagram s;
            EXPECT_EQ(link::DecodeStatus(reinterpret_cast<const std::uint8_t*>(d->bytes.data()),
                                         static_cast<std::size_t>(d->bytes.size()), s),
                      link::DecodeResult::Ok);
            out.push_back(s);
            if (!peer.HasPending()) break;
        }
        return out;
    }

    int fd = -1;
    UdpPeer peer;
    StatusStream stream;
};

TEST_F(StatusStreamTest, OneByteAStepWhileReadySendIsSet) {
    stream.Retarget(Target(false));
    Step(true);  // paused: nothing goes
    stream.ReadySendFlag() = true;
    Step(true, 0x30);
    Step(false, 0x30);
    const std::optional<Datagram> down = peer.Receive();
    const std::optional<Datagram> up = peer.Receive();
    ASSERT_TRUE(down && up);
    EXPECT_EQ(down->bytes, QByteArray(1, static_cast<char>(StatusByte(0x30, true))));
    EXPECT_EQ(up->bytes, QByteArray(1, static_cast<char>(StatusByte(0x30, false))));
    EXPECT_FALSE(peer.Receive(100).has_value());
    // A request to send is for the extended stream only.
    stream.RequestSend();
    stream.FlushRequested();
    EXPECT_FALSE(peer.Receive(100).has_value());
}

TEST_F(StatusStreamTest, ExtendedDatagramsAreNumberedFromZeroWithTheirHistory) {
    stream.ReadySendFlag() = true;
    stream.Retarget(Target(true));
    for (int i = 0; i < 3; ++i) Step(i == 1);
    std::vector<link::StatusDatagram> got = ExtendedReceived();
    ASSERT_EQ(got.size(), 3u);
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].sequence, i);
        EXPECT_EQ(got[i].tickMicros, 2000);
        EXPECT_EQ(got[i].count, link::kDefaultHistory);
    }
    // The last datagram carries all three ticks, the newest last, and zeros before the first.
    const link::StatusDatagram& last = got.back();
    const int n = last.count;
    EXPECT_EQ(last.history[n - 3], StatusByte(0, false));
    EXPECT_EQ(last.history[n - 2], StatusByte(0, true));
    EXPECT_EQ(last.history[n - 1], StatusByte(0, false));
    EXPECT_EQ(last.history[n - 4], 0);

    // The same target again goes on counting; a new session counts from 0.
    stream.Retarget(Target(true));
    Step(false);
    got = ExtendedReceived();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].sequence, 3u);
    stream.Retarget(Target(false));
    stream.Retarget(Target(true));
    Step(false);
    got = ExtendedReceived();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].sequence, 0u);
    EXPECT_EQ(got[0].history[got[0].count - 2], 0);
}

TEST_F(StatusStreamTest, ARequestedDatagramGoesOutWhilePausedAndOnlyOnce) {
    stream.Retarget(Target(true));
    Step(false, 0x50);  // paused: recorded, not sent
    EXPECT_FALSE(peer.Receive(100).has_value());
    stream.RequestSend();
    stream.FlushRequested();
    stream.FlushRequested();
    const std::vector<link::StatusDatagram> got = ExtendedReceived();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].sequence, 0u);
    EXPECT_EQ(got[0].history[got[0].count - 1], StatusByte(0x50, false));
}

TEST_F(StatusStreamTest, AStopEndsTheStreamWithAKeyUpOnTheStepThatSeesIt) {
    stream.Retarget(Target(false));
    stream.ReadySendFlag() = true;
    stream.ConnectedFlag() = true;
    stream.PollStop(0x30);  // no "STOP": nothing changes
    EXPECT_TRUE(stream.ReadySend());
    EXPECT_FALSE(stream.TakeNotices().stopSeen);

    stream.StopFlag() = true;
    stream.PollStop(0x30);
    EXPECT_FALSE(stream.ReadySend());
    EXPECT_FALSE(stream.ConnectedFlag().load());
    EXPECT_FALSE(stream.StopFlag().load());
    const StatusStream::Notices n = stream.TakeNotices();
    EXPECT_TRUE(n.stopSeen);
    EXPECT_FALSE(stream.TakeNotices().stopSeen);  // taken once
    // The station hears the key go up at once, and nothing after it on this socket.
    const std::optional<Datagram> up = peer.Receive();
    ASSERT_TRUE(up.has_value());
    EXPECT_EQ(up->bytes, QByteArray(1, static_cast<char>(StatusByte(0x30, false))));
    stream.ReadySendFlag() = true;
    Step(true);
    stream.SendKeyUpAndFallQuiet(0);
    EXPECT_FALSE(peer.Receive(100).has_value());

    // A new socket after none is a new connection: it sends again.
    SendTarget none = Target(false);
    none.fd = -1;
    stream.Retarget(none);
    stream.Retarget(Target(false));
    Step(true);
    EXPECT_TRUE(peer.Receive().has_value());
}

TEST_F(StatusStreamTest, TheKeyUpOnTheExtendedLinkIsTheTickAfterTheLast) {
    stream.ReadySendFlag() = true;
    stream.Retarget(Target(true));
    Step(true);
    Step(true);
    stream.SendKeyUpAndFallQuiet(0);
    const std::vector<link::StatusDatagram> got = ExtendedReceived();
    ASSERT_EQ(got.size(), 3u);
    const link::StatusDatagram& up = got.back();
    EXPECT_EQ(up.sequence, 2u);
    EXPECT_EQ(up.history[up.count - 1], StatusByte(0, false));
    EXPECT_EQ(up.history[up.count - 2], StatusByte(0, true));
}

TEST_F(StatusStreamTest, AnUnresolvedNameAsksForItsLookUpInsteadOfSending) {
    SendTarget t = Target(false);
    t.resolved = false;
    t.lookupDue = true;
    stream.Retarget(t);
    stream.ReadySendFlag() = true;
    Step(true);
    EXPECT_TRUE(stream.TakeNotices().lookupWanted);
    EXPECT_FALSE(peer.Receive(100).has_value());
    // Without a socket nothing is asked for or sent.
    t.fd = -1;
    stream.Retarget(t);
    Step(true);
    EXPECT_FALSE(stream.TakeNotices().lookupWanted);
}

}  // namespace
}  // namespace orvex::test
