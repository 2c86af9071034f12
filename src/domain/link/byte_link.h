#pragma once
// The one-byte link between Orvex and a keying server, the one every server understands: the
// client's ID and status bytes, the server's "OK", "NO" and "STOP". Both programs read the
// bytes from here (Orvex's server link and keying step, orvex-keyd's gate and playout), and so
// do the tests that play either end. The extended link is link_messages.h.
//
// Client to server:
//   ID           2..kMaxIdBytes printable ASCII bytes, once per connection
//   status byte  one byte per tick:
//
//                  bit  7   6   5   4   3   2   1   0
//                      SW7 SW6 SW5 SW4  0   0   0  key
//
// Server to client, each exactly these bytes and nothing more: "OK" admits the ID, "NO"
// refuses it, "STOP" (outside the handshake) asks the client to stop keying.
//
// Pure constants and constexpr checks: safe on the real-time threads of both programs.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace orvex::link {

// The status byte.
inline constexpr std::uint8_t kKeyBit = 0x01;      // key down
inline constexpr std::uint8_t kZeroBits = 0x0E;    // always 0: a byte with one set is no status
inline constexpr std::uint8_t kSwitchBits = 0xF0;  // SW4..SW7
inline constexpr int kFirstSwitchBit = 4;          // SW4; SW5..SW7 follow

constexpr bool KeyDown(std::uint8_t status) { return (status & kKeyBit) != 0; }
constexpr std::uint8_t Switches(std::uint8_t status) {
    return static_cast<std::uint8_t>(status & kSwitchBits);
}
// SW4..SW7 as 0 or 1, `sw` from 4 to 7.
constexpr int SwitchBit(std::uint8_t status, int sw) { return (status >> sw) & 1; }
// Whether a one-byte datagram can be a status byte at all.
constexpr bool IsStatusByte(std::uint8_t byte) { return (byte & kZeroBits) == 0; }

// The ID. A datagram of one byte cannot be told from a status byte and is taken as one.
inline constexpr std::size_t kMinIdBytes = 2;
inline constexpr std::size_t kMaxIdBytes = 64;
inline constexpr std::uint8_t kIdFirstByte = 0x20;  // printable ASCII, blank included
inline constexpr std::uint8_t kIdLastByte = 0x7E;

// The server's words.
inline constexpr std::string_view kOk = "OK";
inline constexpr std::string_view kNo = "NO";
inline constexpr std::string_view kStop = "STOP";

// Whether `size` bytes at `bytes` are exactly `word`: a longer datagram that merely begins with
// it is not.
inline bool IsWord(const void* bytes, std::size_t size, std::string_view word) {
    return size == word.size() && std::memcmp(bytes, word.data(), size) == 0;
}

}  // namespace orvex::link
