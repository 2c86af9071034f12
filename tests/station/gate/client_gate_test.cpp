// The gate decides, datagram by datagram, who keys the transmitter: shapes, admission, one
// client at a time, malformed input as key up, strangers answered with a rate-limited STOP,
// and STOP repeated for as long as the stopped client keeps sending.

#include "station/gate/client_gate.h"

#include <gtest/gtest.h>

#include <string>

namespace orvex::station {
namespace {

const Endpoint kAlice = Endpoint::Ipv4(0x7F000001, 40001);
const Endpoint kAliceOtherPort = Endpoint::Ipv4(0x7F000001, 40002);
const Endpoint kBob = Endpoint::Ipv4(0x0A000002, 40001);
const Endpoint kCarol = Endpoint::Ipv4(0x0A000003, 40001);

GateDecision Send(ClientGate& gate, const std::string& bytes, const Endpoint& from, int64_t atMs) {
    return gate.OnDatagram(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), from,
                           atMs * kNsPerMs);
}
GateDecision Status(ClientGate& gate, uint8_t status, const Endpoint& from, int64_t atMs) {
    return gate.OnDatagram(&status, 1, from, atMs * kNsPerMs);
}

TEST(ClientGate, DatagramsAreToldApartByShape) {
    const struct {
        std::string bytes;
        size_t size;  // as received (an oversize datagram is cut on receipt)
        DatagramKind kind;
        BadReason bad;
    } cases[] = {
        {"", 0, DatagramKind::Bad, BadReason::Empty},
        {std::string(1, '\x02'), 1, DatagramKind::Bad, BadReason::Garbage},  // reserved bit
        {std::string(1, '\x08'), 1, DatagramKind::Bad, BadReason::Garbage},
        {std::string(65, 'A'), 65, DatagramKind::Bad, BadReason::Oversize},
        {std::string(64, 'A'), 1000, DatagramKind::Bad, BadReason::Oversize},
        {"JA\x01Z", 4, DatagramKind::Bad, BadReason::Garbage},
        {"\xff\xfe", 2, DatagramKind::Bad, BadReason::Garbage},
        {std::string(1, '\xF1'), 1, DatagramKind::Status, BadReason::None},  // all switches, key
        {std::string(1, '\x00'), 1, DatagramKind::Status, BadReason::None},
        {"JA1ZZZ", 6, DatagramKind::Id, BadReason::None},
        {std::string(64, 'A'), 64, DatagramKind::Id, BadReason::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        ClientGate gate({});
        ASSERT_EQ(Send(gate, "X1", kAlice, 0).reply, Reply::Ok);
        const GateDecision d = gate.OnDatagram(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                               c.size, kAlice, kNsPerMs);
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.bad, c.bad);
    }
}

// A client with an empty ID field sends a datagram of length 0: it gets its answer, "NO" where
// the station admits other IDs only, and is never left to wait for one.
TEST(ClientGate, AnEmptyIdIsAnsweredAsAnyOther) {
    GateSettings only;
    only.ids = {"JA1ZZZ"};
    ClientGate listed(only);
    GateDecision d = listed.OnDatagram(nullptr, 0, kBob, 0);
    EXPECT_EQ(d.kind, DatagramKind::Id);
    EXPECT_EQ(d.id, IdOutcome::Refused);
    EXPECT_EQ(d.reply, Reply::No);

    ClientGate anyone({});  // every ID admitted, the empty one too
    d = anyone.OnDatagram(nullptr, 0, kBob, 0);
    EXPECT_EQ(d.id, IdOutcome::Admitted);
    EXPECT_EQ(d.reply, Reply::Ok);
    // From the client that holds the key it is still malformed input, played as key up.
    d = anyone.OnDatagram(nullptr, 0, kBob, 1);
    EXPECT_EQ(d.kind, DatagramKind::Bad);
    EXPECT_EQ(d.bad, BadReason::Empty);
}

TEST(ClientGate, MalformedInputFromTheClientIsPlayedAsKeyUpAndFromOthersNotAtAll) {
    ClientGate gate({});
    ASSERT_EQ(Send(gate, "JA1ZZZ", kAlice, 0).reply, Reply::Ok);
    GateDecision d = Status(gate, 0x03, kAlice, 1);  // key bit with a reserved bit
    EXPECT_EQ(d.kind, DatagramKind::Bad);
    EXPECT_TRUE(d.play);
    EXPECT_EQ(d.playStatus, 0);
    d = Send(gate, "\x01\x01", kAlice, 2);
    EXPECT_TRUE(d.play);
    EXPECT_EQ(d.playStatus, 0);
    d = Status(gate, 0x03, kBob, 3);
    EXPECT_FALSE(d.play);
    EXPECT_EQ(d.reply, Reply::None);
}

TEST(ClientGate, AdmitsListedIdsAndPlaysOnlyTheAdmittedAddressAndPort) {
    ClientGate gate(GateSettings{{"JA1ZZZ", "JH2YYY"}, false});
    EXPECT_EQ(Send(gate, "JA9XXX", kAlice, 0).reply, Reply::No);
    EXPECT_EQ(Send(gate, "ja1zzz", kAlice, 1).reply, Reply::No);
    EXPECT_FALSE(gate.Admitted().IsSet());
    const GateDecision ok = Send(gate, "JA1ZZZ", kAlice, 2);
    EXPECT_EQ(ok.reply, Reply::Ok);
    EXPECT_TRUE(ok.sessionStarts);
    EXPECT_EQ(gate.Admitted(), kAlice);

    const GateDecision played = Status(gate, 0x21, kAlice, 3);
    EXPECT_EQ(played.kind, DatagramKind::Status);
    EXPECT_TRUE(played.play);
    EXPECT_EQ(played.playStatus, 0x21);
    // Same address, other port: someone else.
    const GateDecision other = Status(gate, 0x01, kAliceOtherPort, 4);
    EXPECT_EQ(other.kind, DatagramKind::Stray);
    EXPECT_FALSE(other.play);
    EXPECT_EQ(gate.Counts().statusBytes, 1u);
    EXPECT_EQ(gate.Counts().strays, 1u);
}

TEST(ClientGate, SecondClientIsRefusedWhileTheFirstIsActiveAndMayTakeOverAfter) {
    ClientGate gate({});
    ASSERT_EQ(Send(gate, "JA1ZZZ", kAlice, 0).reply, Reply::Ok);
    Status(gate, 0x00, kAlice, 1000);
    const GateDecision busy = Send(gate, "JH2YYY", kBob, 2000);
    EXPECT_EQ(busy.id, IdOutcome::Busy);
    EXPECT_EQ(busy.reply, Reply::No);
    EXPECT_EQ(gate.Admitted(), kAlice);
    // The first client identifying again keeps the key (a new session).
    const GateDecision again = Send(gate, "JA1ZZZ", kAlice, 2500);
    EXPECT_EQ(again.reply, Reply::Ok);
    EXPECT_TRUE(again.sessionStarts);
    // Quiet for the whole active window: the next client may take over.
    const int64_t quietMs = 2500 + ClientGate::kActiveWindowNs / kNsPerMs;
    const GateDecision takeover = Send(gate, "JH2YYY", kBob, quietMs);
    EXPECT_EQ(takeover.reply, Reply::Ok);
    EXPECT_EQ(gate.Admitted(), kBob);
    // The old client's bytes are now strangers' bytes.
    EXPECT_EQ(Status(gate, 0x01, kAlice, quietMs + 1).kind, DatagramKind::Stray);
    EXPECT_EQ(gate.Counts().busy, 1u);
}

TEST(ClientGate, SilentAnswersNobodyAndAdmitsNobody) {
    ClientGate gate(GateSettings{{}, true});
    const GateDecision d = Send(gate, "JA1ZZZ", kAlice, 0);
    EXPECT_EQ(d.id, IdOutcome::Silent);
    EXPECT_EQ(d.reply, Reply::None);
    EXPECT_FALSE(gate.Admitted().IsSet());
}

TEST(ClientGate, StrangersGetStopAtMostOnceASecondPerAddress) {
    ClientGate gate({});
    // A client left over from before a restart: nobody was admitted since.
    const struct {
        const Endpoint* from;
        int64_t atMs;
        bool stop;
    } steps[] = {
        {&kAlice, 0, true},
        {&kAlice, 5, false},
        {&kAliceOtherPort, 10, false},
        {&kBob, 20, true},
        {&kAlice, 999, false},
        {&kAlice, 1000, true},
        {&kAliceOtherPort, 1500, false},
        {&kBob, 1020, true},
        {&kCarol, 1021, true},
    };
    uint64_t stops = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.atMs);
        const GateDecision d = Status(gate, 0x01, *s.from, s.atMs);
        EXPECT_EQ(d.kind, DatagramKind::Stray);
        EXPECT_FALSE(d.play);
        EXPECT_EQ(d.reply == Reply::Stop, s.stop);
        stops += s.stop;
    }
    EXPECT_EQ(gate.Counts().strayStops, stops);
}

TEST(ClientGate, StrangerTableEvictsTheOldestWhenFull) {
    ClientGate gate({});
    for (uint32_t i = 0; i < ClientGate::kStrayTable + 10; ++i)
        EXPECT_EQ(Status(gate, 0x01, Endpoint::Ipv4(0x0A000000 + i, 1), int64_t(i)).reply,
                  Reply::Stop);
    // The most recent addresses are still limited.
    EXPECT_EQ(
        Status(gate, 0x01, Endpoint::Ipv4(0x0A000000 + ClientGate::kStrayTable + 9, 1), 200).reply,
        Reply::None);
}

TEST(ClientGate, StopIsRepeatedWhileTheStreamRunsAndEndsWhenItStops) {
    ClientGate gate({});
    EXPECT_FALSE(gate.RequestStop(0).IsSet());  // nobody to stop
    ASSERT_EQ(Send(gate, "JA1ZZZ", kAlice, 0).reply, Reply::Ok);
    EXPECT_EQ(gate.RequestStop(100 * kNsPerMs), kAlice);
    EXPECT_FALSE(gate.Admitted().IsSet());
    // The client missed the first STOP and keeps sending every 5 ms for 120 ms.
    int repeats = 0;
    for (int64_t ms = 100; ms <= 400; ++ms) {
        if (ms <= 220 && ms % 5 == 0) {
            const GateDecision d = Status(gate, 0x01, kAlice, ms);
            EXPECT_EQ(d.kind, DatagramKind::Stopping);
            EXPECT_FALSE(d.play);
        }
        if (ms * kNsPerMs >= gate.NextTimerNs() && gate.OnTimer(ms * kNsPerMs).IsSet()) ++repeats;
    }
    // Repeats at 150 and 200 ms saw status bytes before them; 250 ms found the stream still
    // running up to 220 ms; at 300 ms it had stopped.
    EXPECT_EQ(repeats, 3);
    EXPECT_EQ(gate.NextTimerNs(), kNever);
    EXPECT_EQ(gate.Counts().stopDatagrams, 4u);
    // Afterwards the old client is a stranger like any other.
    EXPECT_EQ(Status(gate, 0x01, kAlice, 500).kind, DatagramKind::Stray);
}

TEST(ClientGate, StopRepeatsEndAfterOneSecondEvenIfTheStreamGoesOn) {
    ClientGate gate({});
    ASSERT_EQ(Send(gate, "JA1ZZZ", kAlice, 0).reply, Reply::Ok);
    ASSERT_EQ(gate.RequestStop(0), kAlice);
    int repeats = 0;
    for (int64_t ms = 0; ms <= 3000; ms += 5) {
        Status(gate, 0x01, kAlice, ms);
        if (ms * kNsPerMs >= gate.NextTimerNs() && gate.OnTimer(ms * kNsPerMs).IsSet()) ++repeats;
    }
    EXPECT_EQ(repeats, int(ClientGate::kStopRepeatForNs / ClientGate::kStopRepeatNs) - 1);
    EXPECT_EQ(gate.NextTimerNs(), kNever);
}

TEST(ClientGate, AStoppedClientThatIdentifiesAgainIsAdmittedAgain) {
    ClientGate gate({});
    ASSERT_EQ(Send(gate, "JA1ZZZ", kAlice, 0).reply, Reply::Ok);
    ASSERT_EQ(gate.RequestStop(10 * kNsPerMs), kAlice);
    EXPECT_EQ(Send(gate, "JA1ZZZ", kAlice, 20).reply, Reply::Ok);
    EXPECT_EQ(gate.NextTimerNs(), kNever);  // no STOP for the new session
    EXPECT_TRUE(Status(gate, 0x01, kAlice, 30).play);
}

}  // namespace
}  // namespace orvex::station
