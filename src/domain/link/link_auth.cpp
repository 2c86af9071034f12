/*
 * Turns a pass phrase into a session key with libsodium, authenticates message buffers with that
 * key and filters repeated sequence numbers. The result of DerivePassKey goes into
 * DeriveSessionKey, and Sign and Verify take whatever key they are given. A sender encodes first
 * and signs last, because the MAC covers the finished bytes. ReplayWindow holds no key and checks
 * no MAC, so a number should reach it only after Verify has passed; otherwise a forged high number
 * would move the window.
 */
#include "domain/link/link_auth.h"

#include <sodium.h>

#include <cstring>

namespace orvex::link {

namespace {

constexpr char kSessionLabel[] = "orvex extended link 1 session";

}  // namespace

bool CryptoReady() {
    // sodium_init gives 0 on first success, 1 when already initialised and -1 on failure, so >= 0
    // takes both good cases. The static runs it once, even with several threads calling.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool DerivePassKey(const std::string& passPhrase, const std::uint8_t (&salt)[kSaltSize],
                   LinkKey& out) {
    static_assert(kSaltSize == crypto_pwhash_SALTBYTES);
    if (!CryptoReady()) return false;
    return crypto_pwhash(out.bytes, sizeof out.bytes, passPhrase.data(), passPhrase.size(), salt,
                         crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                         crypto_pwhash_ALG_ARGON2ID13) == 0;
}

void DeriveSessionKey(const LinkKey& passKey, const std::uint8_t (&nonce)[kNonceSize],
                      LinkKey& out) {
    CryptoReady();
    crypto_generichash_state state;
    crypto_generichash_init(&state, passKey.bytes, sizeof passKey.bytes, sizeof out.bytes);
    // The - 1 leaves the terminating zero out of the hash. Both ends must feed the label and then
    // the nonce, byte for byte, or their session keys differ.
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(kSessionLabel),
                              sizeof kSessionLabel - 1);
    crypto_generichash_update(&state, nonce, kNonceSize);
    crypto_generichash_final(&state, out.bytes, sizeof out.bytes);
}

void Sign(const LinkKey& key, std::uint8_t* message, std::size_t size) {
    static_assert(kMacSize >= crypto_generichash_BYTES_MIN);
    // Keeps size - kMacSize from wrapping. An encoder's 0 for failure therefore passes through
    // here without a write.
    if (size < kMacSize) return;
    crypto_generichash(message + size - kMacSize, kMacSize, message, size - kMacSize, key.bytes,
                       sizeof key.bytes);
}

bool Verify(const LinkKey& key, const std::uint8_t* message, std::size_t size) {
    if (message == nullptr || size < kMacSize) return false;
    std::uint8_t mac[kMacSize];
    crypto_generichash(mac, kMacSize, message, size - kMacSize, key.bytes, sizeof key.bytes);
    return sodium_memcmp(mac, message + size - kMacSize, kMacSize) == 0;
}

void RandomBytes(std::uint8_t* out, std::size_t size) {
    CryptoReady();
    randombytes_buf(out, size);
}

bool ReplayWindow::Accept(std::uint64_t sequence) {
    if (!started_) {
        started_ = true;
        highest_ = sequence;
        seen_ = 1;
        return true;
    }
    if (sequence > highest_) {
        const std::uint64_t shift = sequence - highest_;
        // Shifting a 64-bit value by 64 or more is undefined, so a large jump empties the window
        // instead. Going from 10 to 13 shifts by 3: bit 0 moves to bit 3, and the next line sets
        // bit 0 for 13.
        seen_ = shift >= 64 ? 0 : seen_ << shift;
        seen_ |= 1;
        highest_ = sequence;
        return true;
    }
    const std::uint64_t back = highest_ - sequence;
    // With highest_ at 100, number 37 is 63 back and uses the last bit; 36 is 64 back and is
    // refused unseen.
    if (back >= kReplayWindow) return false;
    const std::uint64_t bit = std::uint64_t{1} << back;
    if (seen_ & bit) return false;
    seen_ |= bit;
    return true;
}

}  // namespace orvex::link
