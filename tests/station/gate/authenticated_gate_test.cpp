// The gate with a station key: nothing keys unless it carries a right MAC under the admitted
// client's session key and a sequence number not taken before. A client that cannot prove the
// key is answered "STOP" and stopped; once a session has proven itself, a datagram with a wrong
// MAC is dropped instead, so a forger cannot stop it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/link/link_auth.h"
#include "domain/link/link_messages.h"
#include "station/gate/client_gate.h"
#include "station/gate/gate_peers.h"
#include "support/extended_datagram.h"

namespace orvex::station {
namespace {

using namespace gate_peers;

std::vector<uint8_t> Extended(uint64_t sequence, const link::LinkKey* signWith) {
    return test::ExtendedDatagram(sequence, 1, signWith);
}

class AuthenticatedGate : public ::testing::Test {
protected:
    AuthenticatedGate() : gate_(GateSettings{{}, false, true}) {}

    GateDecision Send(const std::vector<uint8_t>& bytes, const Endpoint& from, int64_t atMs) {
        return gate_.OnDatagram(bytes.data(), bytes.size(), from, atMs * kNsPerMs);
    }
    // Admitted, offered on the first design byte, session key set as the receiver does.
    void Admit() {
        const std::string id = "JA1ZZZ";
        const GateDecision ok = Send(std::vector<uint8_t>(id.begin(), id.end()), kClient, 0);
        ASSERT_EQ(ok.reply, Reply::Ok);
        ASSERT_TRUE(ok.sessionStarts);
        gate_.SetSessionKey(kSessionKey);
        const GateDecision first = Send({0x01}, kClient, 5);
        ASSERT_TRUE(first.offer);
        EXPECT_FALSE(first.play) << "a design byte keys nothing on an authenticated station";
    }

    ClientGate gate_;
};

TEST_F(AuthenticatedGate, FirstDatagramsDecideWhetherTheClientKeys) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        Endpoint from;
        DatagramKind kind;
        Reply reply;
        bool stillAdmitted;
    };
    std::vector<uint8_t> cut = Extended(3, &kSessionKey);
    cut.pop_back();
    const Case cases[] = {
        {"RightKey", Extended(3, &kSessionKey), kClient, DatagramKind::Extended, Reply::None, true},
        {"WrongKey", Extended(3, &kWrongKey), kClient, DatagramKind::Unauthenticated, Reply::Stop,
         false},
        {"Unsigned", Extended(3, nullptr), kClient, DatagramKind::Unauthenticated, Reply::Stop,
         false},
        {"Truncated", cut, kClient, DatagramKind::Bad, Reply::None, true},
        {"RightKeyOtherAddress", Extended(3, &kSessionKey), kOther, DatagramKind::Stray,
         Reply::Stop, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gate_ = ClientGate(GateSettings{{}, false, true});
        Admit();
        const GateDecision d = Send(c.bytes, c.from, 10);
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.reply, c.reply);
        EXPECT_FALSE(d.play);
        EXPECT_EQ(gate_.Admitted().IsSet(), c.stillAdmitted);
    }
}

TEST_F(AuthenticatedGate, AProvenSessionDropsReplaysAndForgeriesWithoutStopping) {
    Admit();
    ASSERT_EQ(Send(Extended(100, &kSessionKey), kClient, 10).kind, DatagramKind::Extended);
    ASSERT_TRUE(gate_.SessionProven());
    EXPECT_EQ(Send(Extended(101, &kSessionKey), kClient, 15).kind, DatagramKind::Extended);
    // Overtaken but never seen: still taken (the feed sorts out what it brings).
    EXPECT_EQ(Send(Extended(99, &kSessionKey), kClient, 16).kind, DatagramKind::Extended);

    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        DatagramKind kind;
    } cases[] = {
        {"SentAgain", Extended(101, &kSessionKey), DatagramKind::Replayed},
        {"OlderThanTheWindow", Extended(101 - link::ReplayWindow::kReplayWindow, &kSessionKey),
         DatagramKind::Replayed},
        {"WrongKey", Extended(102, &kWrongKey), DatagramKind::Forged},
        {"Unsigned", Extended(102, nullptr), DatagramKind::Forged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GateDecision d = Send(c.bytes, kClient, 20);
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.reply, Reply::None);
        EXPECT_FALSE(d.play);
        EXPECT_TRUE(gate_.Admitted() == kClient);
    }
    EXPECT_EQ(Send(Extended(102, &kSessionKey), kClient, 25).kind, DatagramKind::Extended);
    EXPECT_EQ(gate_.Counts().replayed, 2u);
    EXPECT_EQ(gate_.Counts().forged, 2u);
}

TEST_F(AuthenticatedGate, AClientThatStaysOnDesignBytesIsStoppedOnceTheOffersAreSpent) {
    Admit();  // the first offer, at 5 ms
    int offers = 1;
    GateDecision last;
    int64_t ms = 10;
    for (; ms < 10000; ms += 5) {
        last = Send({0x01}, kClient, ms);
        EXPECT_FALSE(last.play);
        offers += last.offer;
        if (last.kind == DatagramKind::Unauthenticated) break;
    }
    EXPECT_EQ(offers, ClientGate::kMaxOffers);
    ASSERT_EQ(last.kind, DatagramKind::Unauthenticated);
    EXPECT_EQ(last.reply, Reply::Stop);
    // After the last offer has had its second, not before.
    EXPECT_GE(ms, 5 + ClientGate::kMaxOffers * 1000);
    EXPECT_LT(ms, 5 + ClientGate::kMaxOffers * 1000 + 10);
    // Its bytes from now on are those of a client being stopped: quietly dropped, and the STOP
    // repeated while they come.
    EXPECT_EQ(Send({0x01}, kClient, ms + 5).kind, DatagramKind::Stopping);
    EXPECT_EQ(gate_.Counts().unauthenticated, 1u);
}

TEST(UnauthenticatedGate, WithoutAKeyFileDesignBytesKeyAsBefore) {
    ClientGate gate({});
    const std::string id = "JA1ZZZ";
    const std::vector<uint8_t> idBytes(id.begin(), id.end());
    ASSERT_EQ(gate.OnDatagram(idBytes.data(), idBytes.size(), kClient, 0).reply, Reply::Ok);
    const uint8_t down = 0x01;
    for (int64_t ms = 5; ms < 6000; ms += 5) {
        const GateDecision d = gate.OnDatagram(&down, 1, kClient, ms * kNsPerMs);
        ASSERT_TRUE(d.play);
        ASSERT_NE(d.kind, DatagramKind::Unauthenticated);
    }
}

}  // namespace
}  // namespace orvex::station
