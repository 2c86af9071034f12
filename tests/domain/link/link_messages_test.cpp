#include "domain/link/link_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace orvex::link {
namespace {

// History byte i is i * 7 + 1 cut to 8 bits: 1, 8, 15 and so on. No value repeats within 256
// entries, so a shifted or swapped byte shows up. The count is not checked here, which lets a test
// build a datagram the encoder must refuse.
StatusDatagram SampleStatus(int count = kDefaultHistory, std::uint64_t sequence = 1000) {
    StatusDatagram d;
    d.count = count;
    d.tickMicros = 5000;
    d.sequence = sequence;
    for (int i = 0; i < count; ++i) d.history[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return d;
}

// Returns just the bytes written; a refused encode gives an empty vector.
std::vector<std::uint8_t> Encoded(const StatusDatagram& d, bool withMac) {
    std::vector<std::uint8_t> out(kMaxMessageSize);
    out.resize(EncodeStatus(d, withMac, out.data(), out.size()));
    return out;
}

// The byte layout drawn in docs/extended-link.md, byte for byte: a peer written from the
// drawing must read what Orvex writes.
TEST(LinkMessagesTest, StatusLayoutIsTheDocumentedOne) {
    StatusDatagram d = SampleStatus(16, 0x0102030405060708ull);
    d.tickMicros = 0x1388;  // 5000
    const std::vector<std::uint8_t> bytes = Encoded(d, true);
    ASSERT_EQ(bytes.size(), 16u + 16u + 16u);
    // Two magic bytes, version, type, flags (1 = has a MAC), history count, then tick length and
    // sequence with the high byte first. 5000 is 0x1388, and the sequence's eight bytes all
    // differ, so a wrong byte order cannot pass.
    const std::uint8_t head[] = {0xF0, 0x58, 1, 1, 1, 16, 0x13, 0x88, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(0, std::memcmp(bytes.data(), head, sizeof head));
    EXPECT_EQ(0, std::memcmp(bytes.data() + 16, d.history, 16));
    // The encoder only reserves the MAC slot and leaves it zero; signing is a separate, later
    // step.
    for (std::size_t i = 32; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0) << "MAC slot " << i;
}

TEST(LinkMessagesTest, EveryMessageRoundTrips) {
    for (const bool mac : {false, true}) {
        for (const int count : {kMinHistory, kDefaultHistory, kMaxHistory}) {
            const StatusDatagram d = SampleStatus(count, 77);
            const auto bytes = Encoded(d, mac);
            StatusDatagram back;
            ASSERT_EQ(DecodeStatus(bytes.data(), bytes.size(), back), DecodeResult::Ok);
            EXPECT_EQ(back.count, count);
            EXPECT_EQ(back.sequence, 77u);
            EXPECT_EQ(back.tickMicros, 5000);
            EXPECT_EQ(back.hasMac, mac);
            EXPECT_EQ(0, std::memcmp(back.history, d.history, static_cast<std::size_t>(count)));
        }
        std::uint8_t buf[kMaxMessageSize];
        Offer offer;
        for (std::size_t i = 0; i < kSaltSize; ++i) offer.salt[i] = static_cast<std::uint8_t>(i);
        for (std::size_t i = 0; i < kNonceSize; ++i)
            offer.nonce[i] = static_cast<std::uint8_t>(0xA0 + i);
        offer.minHistory = 24;
        std::size_t n = EncodeOffer(offer, mac, buf, sizeof buf);
        ASSERT_EQ(n, kOfferFixedSize + (mac ? kMacSize : 0));
        Offer offerBack;
        ASSERT_EQ(DecodeOffer(buf, n, offerBack), DecodeResult::Ok);
        EXPECT_EQ(0, std::memcmp(offerBack.salt, offer.salt, kSaltSize));
        EXPECT_EQ(0, std::memcmp(offerBack.nonce, offer.nonce, kNonceSize));
        EXPECT_EQ(offerBack.minHistory, 24);
        EXPECT_EQ(offerBack.hasMac, mac);

        const LinkReport report{7, 40000, 1234, 5, 6, 7, 0xFFFFFFFFu, false};
        n = EncodeReport(report, mac, buf, sizeof buf);
        ASSERT_EQ(n, kReportFixedSize + (mac ? kMacSize : 0));
        LinkReport reportBack;
        ASSERT_EQ(DecodeReport(buf, n, reportBack), DecodeResult::Ok);
        LinkReport expected = report;
        expected.hasMac = mac;
        EXPECT_EQ(reportBack, expected);

        // The detailed report: the same seven numbers and four more, under its own type, so a
        // reader of the plain one drops it whole (BadType) instead of misreading it.
        LinkReport detailed = report;
        detailed.detailed = true;
        detailed.gapsStretched = 3;
        detailed.marksStretched = 1;
        detailed.stretchedMicros = 49200;
        detailed.longestRun = 31;
        n = EncodeReport(detailed, mac, buf, sizeof buf);
        ASSERT_EQ(n, kDetailedReportFixedSize + (mac ? kMacSize : 0));
        LinkMessageType type{};
        ASSERT_TRUE(PeekType(buf, n, type));
        EXPECT_EQ(type, LinkMessageType::DetailedReport);
        ASSERT_EQ(DecodeReport(buf, n, reportBack), DecodeResult::Ok);
        expected = detailed;
        expected.hasMac = mac;
        EXPECT_EQ(reportBack, expected);
        EXPECT_EQ(DecodeReport(buf, n - 4, reportBack), DecodeResult::BadLength);

        StopMessage stop;
        stop.nonce[3] = 9;
        n = EncodeStop(stop, mac, buf, sizeof buf);
        ASSERT_EQ(n, kStopFixedSize + (mac ? kMacSize : 0));
        StopMessage stopBack;
        ASSERT_EQ(DecodeStop(buf, n, stopBack), DecodeResult::Ok);
        EXPECT_EQ(stopBack.nonce[3], 9);
    }
}

// What the receive paths meet on the wire: the design's own datagrams, cut and grown
// messages, other versions and types, bad fields. None decodes.
struct BadCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    DecodeResult expected;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of a dump of the
// struct.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

// Works on its own copy, so kGood stays intact for the other cases; at() throws if the offset lies
// outside the message.
std::vector<std::uint8_t> Patched(std::vector<std::uint8_t> bytes, std::size_t at,
                                  std::uint8_t value) {
    bytes.at(at) = value;
    return bytes;
}

std::vector<std::uint8_t> Resized(std::vector<std::uint8_t> bytes, std::size_t size) {
    bytes.resize(size, 0);
    return bytes;
}

// 48 bytes: 16 of head, 16 of history, 16 of MAC slot.
const std::vector<std::uint8_t> kGood = Encoded(SampleStatus(16), true);

class StatusRejectTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(StatusRejectTest, IsNotDecoded) {
    const BadCase& c = GetParam();
    StatusDatagram out;
    EXPECT_EQ(DecodeStatus(c.bytes.data(), c.bytes.size(), out), c.expected);
}

// Each case aims at one check. Where the count is bad, the length is made to agree with it (16 +
// 15 + 16 = 47, 16 + 65 + 16 = 97), so BadField cannot be a length error in disguise. Clearing the
// MAC flag makes 48 bytes too many for the 32 then expected, and a count of 17 calls for 49. Flags
// of 3 add an unknown bit to the MAC bit. Tick 0x2711 is 10001, one microsecond over the limit.
INSTANTIATE_TEST_SUITE_P(
    Wire, StatusRejectTest,
    ::testing::Values(
        BadCase{"Empty", {}, DecodeResult::NotLink},
        BadCase{"DesignStatusByte", {0x01}, DecodeResult::NotLink},
        BadCase{"DesignStatusByteWithMagicFirstByte", {0xF0}, DecodeResult::NotLink},
        BadCase{"Stop", {'S', 'T', 'O', 'P'}, DecodeResult::NotLink},
        BadCase{"OtherVersion", Patched(kGood, 2, 2), DecodeResult::BadVersion},
        BadCase{"OfferType", Patched(kGood, 3, 2), DecodeResult::BadType},
        BadCase{"UnknownFlag", Patched(kGood, 4, 3), DecodeResult::BadField},
        BadCase{"MacFlagCleared", Patched(kGood, 4, 0), DecodeResult::BadLength},
        BadCase{"HistoryBelowMinimum", Patched(Resized(kGood, 15 + 16 + 15 + 1), 5, 15),
                DecodeResult::BadField},
        BadCase{"HistoryAboveMaximum", Patched(Resized(kGood, 16 + 65 + 16), 5, 65),
                DecodeResult::BadField},
        BadCase{"TickZero", Patched(Patched(kGood, 6, 0), 7, 0), DecodeResult::BadField},
        BadCase{"TickAbove10ms", Patched(Patched(kGood, 6, 0x27), 7, 0x11), DecodeResult::BadField},
        BadCase{"TruncatedByOne", Resized(kGood, kGood.size() - 1), DecodeResult::BadLength},
        BadCase{"TruncatedHead", Resized(kGood, 4), DecodeResult::BadLength},
        BadCase{"OneByteMore", Resized(kGood, kGood.size() + 1), DecodeResult::BadLength},
        BadCase{"CountSaysMoreThanSent", Patched(kGood, 5, 17), DecodeResult::BadLength}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinkMessagesTest, ReportNumberZeroAndOtherTypesAreRejected) {
    std::uint8_t buf[kMaxMessageSize];
    LinkReport report;
    // The encoder writes number 0 without complaint; it is the decoder that refuses it. The same
    // bytes then go to the other decoders, which turn them down by type.
    report.sequence = 0;
    const std::size_t n = EncodeReport(report, false, buf, sizeof buf);
    LinkReport out;
    EXPECT_EQ(DecodeReport(buf, n, out), DecodeResult::BadField);
    Offer offer;
    EXPECT_EQ(DecodeOffer(buf, n, offer), DecodeResult::BadType);
    StopMessage stop;
    EXPECT_EQ(DecodeStop(buf, n, stop), DecodeResult::BadType);
}

TEST(LinkMessagesTest, EncodersRefuseWhatTheyCannotWrite) {
    std::uint8_t buf[kMaxMessageSize];
    EXPECT_EQ(EncodeStatus(SampleStatus(kMinHistory - 1), false, buf, sizeof buf), 0u);
    // The buffer is one byte short of head, history and MAC together.
    EXPECT_EQ(EncodeStatus(SampleStatus(kDefaultHistory), true, buf,
                           kStatusFixedSize + kDefaultHistory + kMacSize - 1),
              0u);
    StatusDatagram slow = SampleStatus();
    slow.tickMicros = 20000;
    EXPECT_EQ(EncodeStatus(slow, false, buf, sizeof buf), 0u);
    Offer offer;
    offer.minHistory = 200;
    EXPECT_EQ(EncodeOffer(offer, false, buf, sizeof buf), 0u);
}

// Tick k is history[count-1-(sequence-k)]: the newest byte is the sequence's own tick, and a
// datagram near the start carries no tick before 0.
TEST(LinkMessagesTest, StatusOfTickIndexesTheHistory) {
    // With sequence 20 and 16 entries, tick 5 gives index 16 - 1 - 15 = 0, the oldest held; tick 4
    // is already gone and tick 21 is yet to come. The answer -1 cannot be mistaken for a status
    // byte, which is 0 to 255.
    const StatusDatagram d = SampleStatus(16, 20);
    EXPECT_EQ(StatusOfTick(d, 20), d.history[15]);
    EXPECT_EQ(StatusOfTick(d, 5), d.history[0]);
    EXPECT_EQ(StatusOfTick(d, 4), -1);
    EXPECT_EQ(StatusOfTick(d, 21), -1);
    const StatusDatagram early = SampleStatus(16, 3);
    // Index 16 - 1 - 3 = 12; the twelve entries before it would belong to ticks below 0.
    EXPECT_EQ(StatusOfTick(early, 0), early.history[12]);
}

TEST(LinkMessagesTest, PeekTypeNeedsTheWholeHead) {
    const auto bytes = Encoded(SampleStatus(), false);
    LinkMessageType type{};
    EXPECT_TRUE(PeekType(bytes.data(), bytes.size(), type));
    EXPECT_EQ(type, LinkMessageType::Status);
    EXPECT_FALSE(PeekType(bytes.data(), 4, type));
    const std::uint8_t ok[] = {'O', 'K'};
    EXPECT_FALSE(PeekType(ok, 2, type));
}

}  // namespace
}  // namespace orvex::link
