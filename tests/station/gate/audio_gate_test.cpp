// The gate and the audio request: only the admitted client, once it was offered the link, and
// on a station with a key only a proven session with a right MAC and a new request number, sets
// who hears the receive audio. Everything else is dropped (a stranger's request is a stray).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/link/audio_messages.h"
#include "domain/link/link_auth.h"
#include "station/gate/client_gate.h"
#include "station/gate/gate_peers.h"
#include "support/extended_datagram.h"

namespace orvex::station {
namespace {

using namespace gate_peers;

std::vector<uint8_t> Request(uint32_t number, bool want, const link::LinkKey* signWith) {
    std::vector<uint8_t> out(64);
    out.resize(link::EncodeAudioRequest({number, want, signWith != nullptr}, signWith != nullptr,
                                        out.data(), out.size()));
    if (signWith != nullptr) link::Sign(*signWith, out.data(), out.size());
    return out;
}

struct Rig {
    explicit Rig(bool audio, bool key) : gate(GateSettings{{}, false, key, audio}), keyed(key) {}

    GateDecision Send(const std::vector<uint8_t>& bytes, const Endpoint& from) {
        atMs += 5;
        return gate.OnDatagram(bytes.data(), bytes.size(), from, atMs * kNsPerMs);
    }
    // Admitted and offered; with `extended`, its first extended datagram taken.
    void Admit(bool extended) {
        const std::string id = "JA1ZZZ";
        ASSERT_EQ(Send(std::vector<uint8_t>(id.begin(), id.end()), kClient).reply, Reply::Ok);
        if (keyed) gate.SetSessionKey(kSessionKey);
        ASSERT_TRUE(Send({0x00}, kClient).offer);
        if (extended)
            ASSERT_EQ(
                Send(test::ExtendedDatagram(1, 0, keyed ? &kSessionKey : nullptr), kClient).kind,
                DatagramKind::Extended);
    }

    ClientGate gate;
    bool keyed;
    int64_t atMs = 0;
};

TEST(AudioGate, OnlyTheAdmittedProvenClientThatAsksIsHeard) {
    struct Case {
        const char* name;
        bool audio;     // the station offers audio
        bool key;       // the station has a key
        bool extended;  // the client's extended stream has begun (it was offered either way)
        std::vector<uint8_t> request;
        Endpoint from;
        DatagramKind kind;
        Reply reply;
    };
    const Case cases[] = {
        {"Asks", true, false, true, Request(1, true, nullptr), kClient, DatagramKind::AudioRequest,
         Reply::None},
        {"AsksSigned", true, true, true, Request(1, true, &kSessionKey), kClient,
         DatagramKind::AudioRequest, Reply::None},
        {"NoAudioOffered", false, false, true, Request(1, true, nullptr), kClient,
         DatagramKind::Bad, Reply::None},
        {"BeforeItsExtendedStream", true, false, false, Request(1, true, nullptr), kClient,
         DatagramKind::AudioRequest, Reply::None},
        {"Stranger", true, false, true, Request(1, true, nullptr), kOther, DatagramKind::Stray,
         Reply::Stop},
        {"UnsignedWithAKey", true, true, true, Request(1, true, nullptr), kClient,
         DatagramKind::Forged, Reply::None},
        {"WrongKey", true, true, true, Request(1, true, &kWrongKey), kClient, DatagramKind::Forged,
         Reply::None},
        {"NotProvenYet", true, true, false, Request(1, true, &kSessionKey), kClient,
         DatagramKind::AudioEarly, Reply::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.audio, c.key);
        rig.Admit(c.extended);
        const GateDecision d = rig.Send(c.request, c.from);
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.reply, c.reply);
        EXPECT_FALSE(d.play);
        EXPECT_EQ(d.audioWant, c.kind == DatagramKind::AudioRequest);
        EXPECT_TRUE(rig.gate.Admitted() == kClient) << "a request never ends the admission";
    }
}

TEST(AudioGate, ASignedRequestIsTakenOnce) {
    Rig rig(true, true);
    rig.Admit(true);
    const std::vector<uint8_t> ask = Request(5, true, &kSessionKey);
    EXPECT_EQ(rig.Send(ask, kClient).kind, DatagramKind::AudioRequest);
    EXPECT_EQ(rig.Send(ask, kClient).kind, DatagramKind::Replayed) << "a replayed request";
    const GateDecision stop = rig.Send(Request(6, false, &kSessionKey), kClient);
    EXPECT_EQ(stop.kind, DatagramKind::AudioRequest);
    EXPECT_FALSE(stop.audioWant);
    // A new admission starts the numbers again.
    rig.Admit(true);
    EXPECT_EQ(rig.Send(ask, kClient).kind, DatagramKind::AudioRequest);
}

}  // namespace
}  // namespace orvex::station
