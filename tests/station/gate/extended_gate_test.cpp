// The gate's side of the extended link: the offer goes to the admitted client once it keys,
// never before "OK" could have been read; extended datagrams key only from the client that was
// offered the extension; once it uses it, its design bytes no longer key.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/link/link_messages.h"
#include "station/gate/client_gate.h"
#include "support/extended_datagram.h"

namespace orvex::station {
namespace {

const Endpoint kAlice = Endpoint::Ipv4(0x7F000001, 40001);
const Endpoint kBob = Endpoint::Ipv4(0x0A000002, 40001);

GateDecision Send(ClientGate& gate, const std::vector<uint8_t>& bytes, const Endpoint& from,
                  int64_t atMs) {
    return gate.OnDatagram(bytes.data(), bytes.size(), from, atMs * kNsPerMs);
}
GateDecision Id(ClientGate& gate, const Endpoint& from, int64_t atMs) {
    const std::string id = "JA1ZZZ";
    return Send(gate, std::vector<uint8_t>(id.begin(), id.end()), from, atMs);
}
GateDecision Byte(ClientGate& gate, uint8_t status, const Endpoint& from, int64_t atMs) {
    return Send(gate, {status}, from, atMs);
}
std::vector<uint8_t> Extended(uint64_t sequence, uint8_t newest = 1) {
    return test::ExtendedDatagram(sequence, newest);
}

TEST(ExtendedGate, OffersOnTheFirstStatusByteAndAtMostThreeTimesASecondApart) {
    ClientGate gate({});
    const GateDecision ok = Id(gate, kAlice, 0);
    ASSERT_EQ(ok.reply, Reply::Ok);
    EXPECT_FALSE(ok.offer);  // the reply must stay a plain "OK"
    EXPECT_TRUE(Byte(gate, 0x00, kAlice, 5).offer);
    int offers = 1;
    for (int64_t ms = 10; ms < 5000; ms += 5) offers += Byte(gate, 0x00, kAlice, ms).offer;
    EXPECT_EQ(offers, ClientGate::kMaxOffers);
    EXPECT_EQ(gate.Counts().offers, uint64_t(ClientGate::kMaxOffers));

    // A new handshake is a new session, offered again.
    ASSERT_EQ(Id(gate, kAlice, 6000).reply, Reply::Ok);
    EXPECT_TRUE(Byte(gate, 0x00, kAlice, 6005).offer);
}

TEST(ExtendedGate, WhoMaySendExtendedDatagrams) {
    struct Case {
        const char* name;
        bool offered;
        Endpoint from;
        std::vector<uint8_t> bytes;
        DatagramKind kind;
        Reply reply;
    };
    std::vector<uint8_t> cut = Extended(7);
    cut.pop_back();
    std::vector<uint8_t> tooLong = Extended(7);
    tooLong.resize(link::kMaxMessageSize + 1);
    const Case cases[] = {
        {"OfferedClient", true, kAlice, Extended(7), DatagramKind::Extended, Reply::None},
        {"ClientNeverOffered", false, kAlice, Extended(7), DatagramKind::Bad, Reply::None},
        {"Stranger", true, kBob, Extended(7), DatagramKind::Stray, Reply::Stop},
        {"Truncated", true, kAlice, cut, DatagramKind::Bad, Reply::None},
        {"Oversize", true, kAlice, tooLong, DatagramKind::Bad, Reply::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientGate gate({});
        ASSERT_EQ(Id(gate, kAlice, 0).reply, Reply::Ok);
        if (c.offered) {
            ASSERT_TRUE(Byte(gate, 0x00, kAlice, 5).offer);
        }
        const GateDecision d = Send(gate, c.bytes, c.from, 10);
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.reply, c.reply);
        EXPECT_FALSE(d.play);  // extended ticks go through the feed, never as one design byte
        if (c.kind == DatagramKind::Extended) {
            EXPECT_TRUE(d.extendedStarts);
            EXPECT_EQ(d.extended.sequence, 7u);
        }
    }
}

TEST(ExtendedGate, OnceExtendedTheClientsDesignBytesAndBadDatagramsNoLongerKey) {
    ClientGate gate({});
    ASSERT_EQ(Id(gate, kAlice, 0).reply, Reply::Ok);
    EXPECT_TRUE(Byte(gate, 0x01, kAlice, 5).play);
    ASSERT_EQ(Send(gate, Extended(0), kAlice, 10).kind, DatagramKind::Extended);
    EXPECT_FALSE(Send(gate, Extended(1), kAlice, 15).extendedStarts);
    const GateDecision late = Byte(gate, 0x01, kAlice, 20);
    EXPECT_EQ(late.kind, DatagramKind::Status);
    EXPECT_FALSE(late.play);
    EXPECT_FALSE(late.offer);
    EXPECT_FALSE(Send(gate, {0x02}, kAlice, 25).play);
}

}  // namespace
}  // namespace orvex::station
