// Keys, MACs and the replay window of the extended link: the same pass phrase and nonce give
// the same key on both ends, anything else gives another; a MAC holds only over the very bytes
// it was made for; a sequence number is taken once.

#include "domain/link/link_auth.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace orvex::link {
namespace {

bool SameKey(const LinkKey& a, const LinkKey& b) {
    return std::memcmp(a.bytes, b.bytes, kKeySize) == 0;
}

class LinkAuthTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so all of its tests share one pass key.
    // CryptoReady is asked before any key is derived.
    static void SetUpTestSuite() {
        ASSERT_TRUE(CryptoReady());
        for (std::size_t i = 0; i < kSaltSize; ++i) salt_[i] = std::uint8_t(i + 1);
        ASSERT_TRUE(DerivePassKey("correct horse", salt_, passKey_));
    }
    static inline std::uint8_t salt_[kSaltSize] = {};
    static inline LinkKey passKey_;
};

TEST_F(LinkAuthTest, KeysDependOnPassPhraseSaltAndNonce) {
    LinkKey again;
    ASSERT_TRUE(DerivePassKey("correct horse", salt_, again));
    EXPECT_TRUE(SameKey(again, passKey_)) << "both ends derive the same key";

    LinkKey otherPhrase;
    // The trailing space is the only difference, so the phrase must go into the key as typed, not
    // trimmed.
    ASSERT_TRUE(DerivePassKey("correct horse ", salt_, otherPhrase));
    EXPECT_FALSE(SameKey(otherPhrase, passKey_));
    std::uint8_t otherSalt[kSaltSize] = {};
    LinkKey otherSaltKey;
    ASSERT_TRUE(DerivePassKey("correct horse", otherSalt, otherSaltKey));
    EXPECT_FALSE(SameKey(otherSaltKey, passKey_));

    std::uint8_t nonceA[kNonceSize] = {1};
    std::uint8_t nonceB[kNonceSize] = {2};
    LinkKey a1, a2, b;
    DeriveSessionKey(passKey_, nonceA, a1);
    DeriveSessionKey(passKey_, nonceA, a2);
    DeriveSessionKey(passKey_, nonceB, b);
    EXPECT_TRUE(SameKey(a1, a2));
    EXPECT_FALSE(SameKey(a1, b)) << "a session's key is worthless in the next";
    EXPECT_FALSE(SameKey(a1, passKey_));
}

TEST_F(LinkAuthTest, AMacHoldsOnlyForItsBytesAndItsKey) {
    std::uint8_t nonce[kNonceSize] = {7};
    LinkKey key;
    DeriveSessionKey(passKey_, nonce, key);
    StatusDatagram d;
    d.count = kDefaultHistory;
    d.tickMicros = 5000;
    d.sequence = 42;
    d.history[d.count - 1] = 0x01;
    std::vector<std::uint8_t> signed_(kMaxMessageSize);
    // The buffer starts at the largest size and shrinks to the length written. Passing true makes
    // that length include the MAC slot, which Sign then fills; a refused encode would return 0 and
    // leave nothing to sign.
    signed_.resize(EncodeStatus(d, true, signed_.data(), signed_.size()));
    Sign(key, signed_.data(), signed_.size());
    ASSERT_TRUE(Verify(key, signed_.data(), signed_.size()));

    LinkKey otherSession;
    std::uint8_t otherNonce[kNonceSize] = {8};
    DeriveSessionKey(passKey_, otherNonce, otherSession);
    EXPECT_FALSE(Verify(otherSession, signed_.data(), signed_.size())) << "wrong key";
    // Head, history and MAC slot are each at least 16 bytes long, so a step of 7 flips a bit in
    // each of them: bytes 0, 7 and 14 lie in the head.
    for (std::size_t i = 0; i < signed_.size(); i += 7) {
        std::vector<std::uint8_t> forged = signed_;
        forged[i] ^= 0x01;
        EXPECT_FALSE(Verify(key, forged.data(), forged.size())) << "bit flipped in byte " << i;
    }
    EXPECT_FALSE(Verify(key, signed_.data(), signed_.size() - 1)) << "truncated";
    // Too short to hold even a MAC, so there is no covered part whose length could be worked out
    // by subtraction.
    EXPECT_FALSE(Verify(key, signed_.data(), kMacSize - 1));
}

TEST(ReplayWindowTest, TakesEachNumberOnceAndNothingTooOld) {
    struct Step {
        std::uint64_t sequence;
        bool accepted;
    };
    // One window takes the steps in order, so each result depends on those before it. Once 170 is
    // the newest, the window reaches back 63 numbers, to 107: 106 was not seen before and fails by
    // age alone, while 107 is still taken once.
    const Step steps[] = {
        {100, true},  {100, false},  // a replay
        {101, true},  {99, true},    // overtaken, still in the window
        {99, false},  {170, true},   // a jump ahead
        {106, false},                // 64 behind the newest: too old
        {107, true},  {107, false}, {171, true},
    };
    ReplayWindow window;
    for (const Step& s : steps) EXPECT_EQ(window.Accept(s.sequence), s.accepted) << s.sequence;
}

}  // namespace
}  // namespace orvex::link
