#include "domain/link/audio_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace orvex::link {
namespace {

std::vector<std::uint8_t> EncodedFrame(const AudioFrame& f, bool mac) {
    std::vector<std::uint8_t> out(kMaxAudioSize);
    out.resize(EncodeAudio(f, mac, out.data(), out.size()));
    return out;
}

// The layout drawn in docs/extended-link.md, byte for byte.
TEST(AudioMessagesTest, FrameLayoutIsTheDocumentedOne) {
    const std::uint8_t packet[] = {0xAA, 0xBB, 0xCC};
    const std::uint8_t previous[] = {0x11, 0x22};
    AudioFrame f;
    f.sequence = 0x01020304;
    f.captureMicros = 0x1112131415161718ull;
    f.frameSamples = 240;
    f.packet = packet;
    f.packetSize = sizeof packet;
    f.previous = previous;
    f.previousSize = sizeof previous;
    const auto bytes = EncodedFrame(f, true);
    const std::uint8_t expected[] = {0xF0, 0x58, 1,    6,    1,    1,    2,    3,    4,    0x11,
                                     0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x00, 0xF0, 0x00,
                                     0x03, 0x00, 0x02, 0xAA, 0xBB, 0xCC, 0x11, 0x22};
    ASSERT_EQ(bytes.size(), sizeof expected + kMacSize);
    EXPECT_EQ(0, std::memcmp(bytes.data(), expected, sizeof expected));

    AudioFrame back;
    ASSERT_EQ(DecodeAudio(bytes.data(), bytes.size(), back), DecodeResult::Ok);
    EXPECT_EQ(back.sequence, f.sequence);
    EXPECT_EQ(back.captureMicros, f.captureMicros);
    EXPECT_EQ(back.frameSamples, 240);
    ASSERT_EQ(back.packetSize, 3u);
    EXPECT_EQ(0, std::memcmp(back.packet, packet, 3));
    ASSERT_EQ(back.previousSize, 2u);
    EXPECT_EQ(0, std::memcmp(back.previous, previous, 2));
    EXPECT_TRUE(back.hasMac);
}

TEST(AudioMessagesTest, RequestLayoutAndRoundTrip) {
    std::uint8_t buf[64];
    const AudioRequest r{0x0A0B0C0D, true, false};
    const std::size_t n = EncodeAudioRequest(r, false, buf, sizeof buf);
    const std::uint8_t expected[] = {0xF0, 0x58, 1, 7, 0, 0x0A, 0x0B, 0x0C, 0x0D, 1};
    ASSERT_EQ(n, sizeof expected);
    EXPECT_EQ(0, std::memcmp(buf, expected, n));
    AudioRequest back;
    ASSERT_EQ(DecodeAudioRequest(buf, n, back), DecodeResult::Ok);
    EXPECT_EQ(back.sequence, r.sequence);
    EXPECT_TRUE(back.want);
    EXPECT_FALSE(back.hasMac);
    EXPECT_EQ(EncodeAudioRequest({0, true, false}, false, buf, sizeof buf), 0u)
        << "request 0 is never sent: the replay check needs a number above the last";
}

TEST(AudioMessagesTest, MalformedFramesAreRefused) {
    const std::uint8_t packet[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    AudioFrame f;
    f.frameSamples = 480;
    f.packet = packet;
    f.packetSize = sizeof packet;
    const auto good = EncodedFrame(f, false);
    ASSERT_FALSE(good.empty());
    struct Case {
        const char* what;
        std::size_t at;  // byte to change, or the length to cut to when `cut`
        std::uint8_t value;
        bool cut;
        DecodeResult want;
    };
    const Case cases[] = {
        {"one byte short", good.size() - 1, 0, true, DecodeResult::BadLength},
        {"head only", kHeadSize, 0, true, DecodeResult::BadLength},
        {"frame length 100 samples", 18, 100, false, DecodeResult::BadField},
        {"packet length past the end", 20, 9, false, DecodeResult::BadLength},
        {"packet length 0", 20, 0, false, DecodeResult::BadLength},
        {"unknown flag", 4, 0x02, false, DecodeResult::BadField},
        {"another type", 3, 3, false, DecodeResult::BadType},
        {"not the magic", 0, 'O', false, DecodeResult::NotLink},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = good;
        if (c.cut)
            bytes.resize(c.at);
        else
            bytes[c.at] = c.value;
        AudioFrame back;
        EXPECT_EQ(DecodeAudio(bytes.data(), bytes.size(), back), c.want) << c.what;
    }
    // A packet longer than any the station sends is refused both ways.
    std::vector<std::uint8_t> big(kMaxAudioPacket + 1, 7);
    f.packet = big.data();
    f.packetSize = big.size();
    std::uint8_t out[kMaxAudioSize + 64];
    EXPECT_EQ(EncodeAudio(f, false, out, sizeof out), 0u);
}

TEST(AudioMessagesTest, OfferCarriesTheAudioFlagAndOnlyThere) {
    std::uint8_t buf[kMaxMessageSize];
    Offer offer;
    offer.audio = true;
    const std::size_t n = EncodeOffer(offer, false, buf, sizeof buf);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(buf[4], kFlagAudio);
    Offer back;
    ASSERT_EQ(DecodeOffer(buf, n, back), DecodeResult::Ok);
    EXPECT_TRUE(back.audio);
    offer.audio = false;
    EncodeOffer(offer, false, buf, sizeof buf);
    ASSERT_EQ(DecodeOffer(buf, n, back), DecodeResult::Ok);
    EXPECT_FALSE(back.audio);
    // The audio bit means nothing on a report: it stays an undefined flag there.
    LinkReport report;
    report.sequence = 1;
    const std::size_t r = EncodeReport(report, false, buf, sizeof buf);
    buf[4] = kFlagAudio;
    EXPECT_EQ(DecodeReport(buf, r, report), DecodeResult::BadField);
}

}  // namespace
}  // namespace orvex::link
