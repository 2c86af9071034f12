// The benchmarks' impairment relay (bench/station/jitter_relay.h), which the receive audio's
// whole-program test goes through: it must carry the link's longest datagrams whole, and on the
// way back delay everything, lose only audio frames, and keep the order unless told to reorder.
// A client and a server of the test's own on 127.0.0.1 on either side.

#include "jitter_relay.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <vector>

#include "domain/link/audio_messages.h"
#include "platform/realtime/mono_clock.h"
#include "support/udp_peer.h"

namespace {

using orvex::bench::Impairment;
using orvex::bench::JitterRelay;
using orvex::bench::RelaySettings;
using orvex::test::UdpPeer;

// A datagram of `size` bytes with the extended link's head: an audio frame (type 6) or another
// message (type 2), numbered `n` in its last two bytes.
QByteArray Datagram(std::size_t size, bool audio, int n) {
    QByteArray d(static_cast<int>(size), '\x55');
    d[0] = static_cast<char>(orvex::link::kMagic0);
    d[1] = static_cast<char>(orvex::link::kMagic1);
    d[2] = static_cast<char>(orvex::link::kLinkVersion);
    d[3] = static_cast<char>(audio ? 6 : 2);
    d[d.size() - 2] = static_cast<char>(n >> 8);
    d[d.size() - 1] = static_cast<char>(n & 0xFF);
    return d;
}

int Number(const QByteArray& d) {
    return (static_cast<unsigned char>(d[d.size() - 2]) << 8) |
           static_cast<unsigned char>(d[d.size() - 1]);
}

// Client, relay and server, with the relay knowing the client (its first datagram passed).
struct Path {
    explicit Path(const RelaySettings& s) : relay(s, server.port()) {
        EXPECT_TRUE(relay.Start());
        client.SendTo("hello", relay.port());
        const auto first = server.Receive();
        EXPECT_TRUE(first.has_value());
        relayPort = server.LastFromPort();
    }
    UdpPeer client;
    UdpPeer server{1 << 20};
    JitterRelay relay;
    quint16 relayPort = 0;
};

TEST(JitterRelay, CarriesTheLinksLongestDatagramWholeBothWaysAndDropsOnlyLongerOnes) {
    RelaySettings s;
    s.shape = Impairment::Shape::None;
    s.back.baseMs = 1;  // through the way back's queue too
    Path p(s);
    const QByteArray longest = Datagram(orvex::link::kMaxAudioSize, true, 7);
    p.client.SendTo(longest, p.relay.port());
    const auto there = p.server.Receive();
    ASSERT_TRUE(there.has_value());
    EXPECT_EQ(there->bytes, longest);
    p.server.SendTo(longest, p.relayPort);
    const auto back = p.client.Receive();
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->bytes, longest);

    const QByteArray tooLong(static_cast<int>(orvex::bench::kRelayMaxDatagram) + 1, 'x');
    p.server.SendTo(tooLong, p.relayPort);
    p.server.SendTo(Datagram(20, false, 1), p.relayPort);
    const auto next = p.client.Receive();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->bytes.size(), 20) << "the long one was not delivered cut";
    EXPECT_EQ(p.relay.tooLong(), 1u);
}

TEST(JitterRelay, TheWayBackDelaysEveryDatagramAndLosesOnlyAudioFrames) {
    RelaySettings s;
    s.shape = Impairment::Shape::None;
    s.back = Impairment{Impairment::Shape::None, 0, 1.0, 1, 30};  // every audio frame lost
    Path p(s);
    std::vector<std::int64_t> sentNs;
    for (int n = 0; n < 10; ++n) {
        p.server.SendTo(Datagram(40, true, 2 * n), p.relayPort);
        sentNs.push_back(orvex::MonotonicNs());
        p.server.SendTo(Datagram(40, false, 2 * n + 1), p.relayPort);
    }
    for (int n = 0; n < 10; ++n) {
        const auto d = p.client.Receive();
        ASSERT_TRUE(d.has_value()) << n;
        const std::int64_t arrived = orvex::MonotonicNs();
        EXPECT_EQ(Number(d->bytes), 2 * n + 1) << "only the other messages, in order";
        EXPECT_GE(arrived - sentNs[static_cast<std::size_t>(n)], 30 * orvex::kNsPerMs)
            << "held for the way back's base";
    }
    EXPECT_FALSE(p.client.Receive(200).has_value());
    EXPECT_EQ(p.relay.returnAudio(), 10u);
    EXPECT_EQ(p.relay.returnDropped(), 10u);
}

TEST(JitterRelay, TheWayBackKeepsTheOrderUnderJitterUnlessItReorders) {
    for (const bool reorder : {false, true}) {
        SCOPED_TRACE(reorder ? "reordering" : "a queue");
        RelaySettings s;
        s.shape = Impairment::Shape::None;
        s.back = Impairment{Impairment::Shape::Uniform, 20, 0, 1, 0, reorder};
        Path p(s);
        constexpr int kCount = 200;
        for (int n = 0; n < kCount; ++n) p.server.SendTo(Datagram(60, true, n), p.relayPort);
        std::vector<int> order;
        while (order.size() < kCount) {
            const auto d = p.client.Receive();
            ASSERT_TRUE(d.has_value()) << order.size() << " of " << kCount;
            order.push_back(Number(d->bytes));
        }
        int overtaken = 0;
        for (std::size_t i = 1; i < order.size(); ++i) overtaken += order[i] < order[i - 1];
        if (reorder)
            EXPECT_GT(overtaken, 0);
        else
            EXPECT_EQ(overtaken, 0);
    }
}

}  // namespace
