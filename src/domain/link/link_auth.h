#pragma once
// Authentication of the extended link (docs/extended-link.md): keys, MACs and the replay
// window, on libsodium.
//
//   pass key     Argon2id (crypto_pwhash, libsodium's "interactive" limits: 2 passes, 64 MiB)
//                of the pass phrase with the station's 16-byte salt. Slow on purpose, so a
//                captured session cannot be used to try pass phrases quickly; each side
//                computes it once per salt, not per session.
//   session key  BLAKE2b-256 keyed with the pass key, over a fixed label and the session's
//                16-byte nonce from the offer: a datagram of one session is worthless in any
//                other, and the nonce is new for every admission.
//   MAC          BLAKE2b keyed with the session key, 16 bytes, over every byte before it,
//                checked in constant time.
//
// The replay window takes each sequence number at most once and nothing older than the last
// kReplayWindow numbers: a valid datagram sent again later keys nothing.
//
// Sign, Verify and the window are allocation-free and bounded (the keying thread signs a
// datagram per tick); the key derivations are not real-time.

#include <cstddef>
#include <cstdint>
#include <string>

#include "domain/link/link_messages.h"

namespace orvex::link {

inline constexpr std::size_t kKeySize = 32;

struct LinkKey {
    std::uint8_t bytes[kKeySize] = {};
};

// Initialises libsodium once; false when it cannot be used (then nothing can be authenticated).
bool CryptoReady();

// The pass key of `passPhrase` under `salt`. False when the hash could not be computed (out of
// memory). Takes a good fraction of a second.
bool DerivePassKey(const std::string& passPhrase, const std::uint8_t (&salt)[kSaltSize],
                   LinkKey& out);

// The session key for the offer's nonce.
void DeriveSessionKey(const LinkKey& passKey, const std::uint8_t (&nonce)[kNonceSize],
                      LinkKey& out);

// Writes the MAC of message[0 .. size - kMacSize) into its last kMacSize bytes. `size` is the
// whole message, MAC slot included (as the encoders return it).
void Sign(const LinkKey& key, std::uint8_t* message, std::size_t size);

// True when the last kMacSize bytes are the MAC of the rest under `key`.
bool Verify(const LinkKey& key, const std::uint8_t* message, std::size_t size);

// A fresh random salt or nonce.
void RandomBytes(std::uint8_t* out, std::size_t size);

class ReplayWindow {
public:
    static constexpr std::uint64_t kReplayWindow = 64;

    // True, and remembered, when `sequence` has not been accepted before and is not older than
    // the window; false otherwise.
    bool Accept(std::uint64_t sequence);
    void Reset() { *this = ReplayWindow{}; }

private:
    bool started_ = false;
    std::uint64_t highest_ = 0;
    std::uint64_t seen_ = 0;  // bit i: highest_ - i was accepted
};

}  // namespace orvex::link
