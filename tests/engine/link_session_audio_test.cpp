// Orvex's side of the receive audio in a session (link_session.h): which frames it believes,
// and the requests it signs.

#include <gtest/gtest.h>

#include <vector>

#include "domain/link/audio_messages.h"
#include "domain/link/link_auth.h"
#include "engine/link_session.h"

namespace orvex {
namespace {

std::vector<std::uint8_t> OfferBytes(bool audio, const link::LinkKey* sign,
                                     const std::uint8_t (&nonce)[link::kNonceSize]) {
    link::Offer o;
    o.audio = audio;
    std::copy(std::begin(nonce), std::end(nonce), o.nonce);
    std::vector<std::uint8_t> out(link::kMaxMessageSize);
    out.resize(link::EncodeOffer(o, sign != nullptr, out.data(), out.size()));
    if (sign) link::Sign(*sign, out.data(), out.size());
    return out;
}

std::vector<std::uint8_t> Frame(std::uint32_t seq, const link::LinkKey* sign) {
    const std::uint8_t packet[3] = {1, 2, 3};
    link::AudioFrame f;
    f.sequence = seq;
    f.frameSamples = 240;
    f.packet = packet;
    f.packetSize = sizeof packet;
    std::vector<std::uint8_t> out(link::kMaxAudioSize);
    out.resize(link::EncodeAudio(f, sign != nullptr, out.data(), out.size()));
    if (sign) link::Sign(*sign, out.data(), out.size());
    return out;
}

TEST(LinkSessionAudio, OnlyTheSessionsOwnFramesAreBelievedEachOnce) {
    const std::uint8_t nonce[link::kNonceSize] = {7};
    // An authenticated session: the pass key is known for the station's (zero) salt.
    link::LinkKey pass;
    pass.bytes[0] = 9;
    link::LinkKey session;
    link::DeriveSessionKey(pass, nonce, session);
    link::LinkKey wrong;
    wrong.bytes[0] = 1;
    const std::uint8_t salt[link::kSaltSize] = {};

    LinkSession keyed;
    keyed.SetPassPhrase("open sesame");
    keyed.SetPassKey(salt, pass);
    const auto offer = OfferBytes(true, &session, nonce);
    ASSERT_EQ(keyed.Offer(offer.data(), offer.size()), LinkSession::OfferVerdict::Take);
    ASSERT_TRUE(keyed.AudioOffered());
    link::AudioFrame f;
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool taken;
    } cases[] = {
        {"signed", Frame(1, &session), true},   {"the same again", Frame(1, &session), false},
        {"unsigned", Frame(2, nullptr), false}, {"another key", Frame(3, &wrong), false},
        {"the next", Frame(2, &session), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keyed.Audio(c.bytes.data(), c.bytes.size(), f), c.taken) << c.name;

    // Its requests are signed and numbered from 1.
    std::uint8_t req[64];
    const std::size_t n = keyed.AudioRequest(true, req, sizeof req);
    link::AudioRequest r;
    ASSERT_EQ(link::DecodeAudioRequest(req, n, r), link::DecodeResult::Ok);
    EXPECT_EQ(r.sequence, 1u);
    EXPECT_TRUE(r.hasMac);
    EXPECT_TRUE(link::Verify(session, req, n));

    // A session whose offer did not say audio, or one that ended, takes none.
    LinkSession plain;
    const auto noAudio = OfferBytes(false, nullptr, nonce);
    ASSERT_EQ(plain.Offer(noAudio.data(), noAudio.size()), LinkSession::OfferVerdict::Take);
    const auto unsignedFrame = Frame(1, nullptr);
    EXPECT_FALSE(plain.Audio(unsignedFrame.data(), unsignedFrame.size(), f));
    const auto withAudio = OfferBytes(true, nullptr, nonce);
    ASSERT_EQ(plain.Offer(withAudio.data(), withAudio.size()), LinkSession::OfferVerdict::Take);
    EXPECT_TRUE(plain.Audio(unsignedFrame.data(), unsignedFrame.size(), f));
    const auto signedFrame = Frame(2, &session);
    EXPECT_FALSE(plain.Audio(signedFrame.data(), signedFrame.size(), f))
        << "a signed frame in a session without a key";
    plain.End();
    const auto later = Frame(3, nullptr);
    EXPECT_FALSE(plain.Audio(later.data(), later.size(), f));
    EXPECT_EQ(plain.AudioRequest(true, req, sizeof req), 0u);
}

}  // namespace
}  // namespace orvex
