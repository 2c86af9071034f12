// The test vectors of docs/extended-link.md, read from the page itself: the pass key, the
// session key, a signed status datagram and a signed detailed report must come out of this
// build byte for byte as the page gives them, so the page a third party implements from cannot
// drift from the code.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "domain/link/link_auth.h"
#include "domain/link/link_messages.h"

namespace orvex::link {
namespace {

// The lines "name  value" of the fenced block under "## Test vectors".
std::map<std::string, std::string> PageVectors() {
    std::ifstream page(ORVEX_DOCS_DIR "/extended-link.md");
    std::map<std::string, std::string> out;
    std::string line;
    bool inSection = false, inBlock = false;
    while (std::getline(page, line)) {
        if (line.rfind("## ", 0) == 0) inSection = line == "## Test vectors";
        if (!inSection) continue;
        if (line.rfind("```", 0) == 0) {
            if (inBlock) break;
            inBlock = true;
            continue;
        }
        if (!inBlock) continue;
        const size_t gap = line.find("  ");
        if (gap == std::string::npos) continue;
        const size_t value = line.find_first_not_of(' ', gap);
        out[line.substr(0, gap)] = line.substr(value);
    }
    return out;
}

std::vector<std::uint8_t> Hex(const std::string& text) {
    std::vector<std::uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(std::uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

std::string ToHex(const std::uint8_t* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

TEST(LinkVectors, ThePagesVectorsAreWhatThisBuildComputes) {
    ASSERT_TRUE(CryptoReady());
    const std::map<std::string, std::string> v = PageVectors();
    for (const char* name : {"pass phrase", "salt", "pass key", "nonce", "session key", "status"})
        ASSERT_EQ(v.count(name), 1u) << "the page gives no \"" << name << "\"";

    const std::vector<std::uint8_t> salt = Hex(v.at("salt"));
    const std::vector<std::uint8_t> nonce = Hex(v.at("nonce"));
    ASSERT_EQ(salt.size(), kSaltSize);
    ASSERT_EQ(nonce.size(), kNonceSize);
    std::uint8_t saltBytes[kSaltSize], nonceBytes[kNonceSize];
    std::memcpy(saltBytes, salt.data(), kSaltSize);
    std::memcpy(nonceBytes, nonce.data(), kNonceSize);

    LinkKey passKey;
    ASSERT_TRUE(DerivePassKey(v.at("pass phrase"), saltBytes, passKey));
    EXPECT_EQ(ToHex(passKey.bytes, kKeySize), v.at("pass key"));
    LinkKey sessionKey;
    DeriveSessionKey(passKey, nonceBytes, sessionKey);
    EXPECT_EQ(ToHex(sessionKey.bytes, kKeySize), v.at("session key"));

    // The datagram the page describes: 16 ticks of history up to tick 41 at a 5 ms tick, SW4
    // on throughout, the key down in ticks 30 to 37.
    StatusDatagram d;
    d.count = 16;
    d.tickMicros = 5000;
    d.sequence = 41;
    for (int i = 0; i < d.count; ++i) {
        const int tick = 41 - 15 + i;
        d.history[i] = std::uint8_t(0x10 | (tick >= 30 && tick <= 37 ? 0x01 : 0x00));
    }
    std::uint8_t bytes[kMaxStatusSize];
    const size_t size = EncodeStatus(d, true, bytes, sizeof bytes);
    ASSERT_EQ(size, 48u);
    Sign(sessionKey, bytes, size);
    EXPECT_EQ(ToHex(bytes, size), v.at("status"));

    // And the page's bytes, as a receiver takes them.
    const std::vector<std::uint8_t> page = Hex(v.at("status"));
    EXPECT_TRUE(Verify(sessionKey, page.data(), page.size()));
    StatusDatagram decoded;
    ASSERT_EQ(DecodeStatus(page.data(), page.size(), decoded), DecodeResult::Ok);
    EXPECT_EQ(decoded.sequence, 41u);
    EXPECT_EQ(StatusOfTick(decoded, 30), 0x11);

    // The detailed report the page describes, signed with the same session key.
    ASSERT_EQ(v.count("report"), 1u);
    LinkReport r;
    r.sequence = 7;
    r.playoutMicros = 26000;
    r.jitterMicros = 1250;
    r.recovered = 12;
    r.late = 5;
    r.detailed = true;
    r.gapsStretched = 1;
    r.stretchedMicros = 49200;
    r.longestRun = 5;
    const size_t reportSize = EncodeReport(r, true, bytes, sizeof bytes);
    ASSERT_EQ(reportSize, kDetailedReportFixedSize + kMacSize);
    Sign(sessionKey, bytes, reportSize);
    EXPECT_EQ(ToHex(bytes, reportSize), v.at("report"));
}

}  // namespace
}  // namespace orvex::link
