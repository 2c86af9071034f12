#pragma once
// The messages of the extended link between Orvex and orvex-keyd: the station's offer, the
// client's extended status datagram, the station's link report and its authenticated stop.
// Their byte layouts are drawn in docs/extended-link.md; this file is the one encoder and
// decoder both programs use.
//
// Every message starts with the same five bytes:
//
//   0  0xF0 0x58   magic: 0xF0 is no 7-bit ASCII character, so no ID datagram, "OK", "NO" or
//                  "STOP" can ever be read as one of these, and a one-byte status datagram is
//                  too short to be one
//   2  version     kLinkVersion
//   3  type        LinkMessageType
//   4  flags       bit 0: a 16-byte MAC closes the message; other bits are 0
//
// Multi-byte numbers are big-endian. A message is exactly as long as its type and flags say:
// a byte more or less and it is rejected. The MAC, when present, covers every byte before it;
// computing and checking it is the caller's part (link_auth.h), so this file stays free of
// keys and of any library.
//
// Everything here is pure, allocation-free and bounded: the keying thread encodes a status
// datagram on every tick, and the receive paths decode whatever the network hands them.

#include <cstddef>
#include <cstdint>

namespace orvex::link {

inline constexpr std::uint8_t kMagic0 = 0xF0;
inline constexpr std::uint8_t kMagic1 = 0x58;
inline constexpr std::uint8_t kLinkVersion = 1;
inline constexpr std::uint8_t kFlagMac = 0x01;

enum class LinkMessageType : std::uint8_t {
    Status = 1,  // client to station, one per tick
    Offer = 2,   // station to client, once the client is keying
    Report = 3,  // station to client, about once a second
    Stop = 4,    // station to client: the authenticated form of "STOP"
    // Station to client, just before each report: the report's figures and what the playout
    // still had to distort. A reader that does not know this type ignores it and takes the
    // plain report that follows with the same number.
    DetailedReport = 5,
};

inline constexpr std::size_t kHeadSize = 5;
inline constexpr std::size_t kMacSize = 16;

// Status datagram: head, history length N (1 byte), tick period in microseconds (2 bytes),
// sequence number of the newest tick (8 bytes), then the N status bytes of ticks
// sequence-N+1 .. sequence, oldest first, then the MAC when flagged.
inline constexpr std::size_t kStatusFixedSize = kHeadSize + 1 + 2 + 8;
inline constexpr int kMinHistory = 16;
inline constexpr int kMaxHistory = 64;
// What Orvex sends: 32 ticks, 160 ms at the default 5 ms tick, so a burst of up to 31 lost
// datagrams is rebuilt from the next one that arrives.
inline constexpr int kDefaultHistory = 32;
inline constexpr std::uint16_t kMinTickMicros = 1000;
inline constexpr std::uint16_t kMaxTickMicros = 10000;
inline constexpr std::size_t kMaxStatusSize = kStatusFixedSize + kMaxHistory + kMacSize;

// Offer: head, pass-phrase salt (16 bytes, all zero when the station has no key), session
// nonce (16 bytes), history length the station wants at least (1 byte), then the MAC.
inline constexpr std::size_t kSaltSize = 16;
inline constexpr std::size_t kNonceSize = 16;
inline constexpr std::size_t kOfferFixedSize = kHeadSize + kSaltSize + kNonceSize + 1;

// Report: head, then seven 32-bit numbers (see LinkReport), then the MAC. The detailed report
// carries four more after them.
inline constexpr std::size_t kReportFixedSize = kHeadSize + 7 * 4;
inline constexpr std::size_t kDetailedReportFixedSize = kReportFixedSize + 4 * 4;

// Stop: head, the session nonce (so a stop is about this session), then the MAC.
inline constexpr std::size_t kStopFixedSize = kHeadSize + kNonceSize;

// The largest message of any type.
inline constexpr std::size_t kMaxMessageSize = kMaxStatusSize;

enum class DecodeResult {
    Ok,
    NotLink,     // no magic: some other datagram (an ID, "OK", "STOP", a design status byte)
    BadVersion,  // the magic, but a version this build does not speak
    BadType,     // the magic and version, but not the type asked for
    BadLength,   // not exactly the length its type and flags give
    BadField,    // a field out of its range, or a flag bit that is not defined
};

// The type of a message, read from its head; false when `bytes` does not start with the magic
// and this version's head.
bool PeekType(const std::uint8_t* bytes, std::size_t size, LinkMessageType& type);

struct StatusDatagram {
    std::uint64_t sequence = 0;  // tick number of history[count - 1]; ticks count from 0
    std::uint16_t tickMicros = 0;
    int count = 0;  // N, kMinHistory .. kMaxHistory
    std::uint8_t history[kMaxHistory] = {};
    bool hasMac = false;
};

struct Offer {
    std::uint8_t salt[kSaltSize] = {};
    std::uint8_t nonce[kNonceSize] = {};
    int minHistory = kMinHistory;
    bool hasMac = false;  // the station has a key: every message of the session is authenticated
};

// The station's view of the link since the extended stream began. Counts only ever grow.
struct LinkReport {
    std::uint32_t sequence = 0;       // report number, from 1, for the replay check
    std::uint32_t playoutMicros = 0;  // playout delay in use
    std::uint32_t jitterMicros = 0;   // inter-arrival jitter (smoothed, as RTP computes it)
    std::uint32_t recovered = 0;      // ticks whose own datagram was lost, filled from a later one
    std::uint32_t lost = 0;           // ticks lost for good (no datagram carried them in time)
    std::uint32_t late = 0;           // ticks that arrived after their playout time
    std::uint32_t watchdogReleases = 0;
    // The detailed report only (`detailed`): elements the playout had to lengthen, since the
    // extended stream began, and the longest run of lost ticks since the report before.
    bool detailed = false;
    std::uint32_t gapsStretched = 0;    // a key-down played after its time, or the delay raised
                                        // inside an over
    std::uint32_t marksStretched = 0;   // a key-up played after its time
    std::uint32_t stretchedMicros = 0;  // by how much, all of them together
    std::uint32_t longestRun = 0;  // ticks lost in a row (rebuilt or not) since the last report
    bool hasMac = false;

    friend bool operator==(const LinkReport&, const LinkReport&) = default;
};

struct StopMessage {
    std::uint8_t nonce[kNonceSize] = {};
    bool hasMac = false;
};

// Encoders: write the message into `out` (room for `capacity` bytes) and return its size, MAC
// slot included (zeroed) when `withMac`; 0 when it does not fit or a field is out of range.
// The MAC, when wanted, is then written over the last kMacSize bytes (link_auth.h).
std::size_t EncodeStatus(const StatusDatagram& datagram, bool withMac, std::uint8_t* out,
                         std::size_t capacity);
std::size_t EncodeOffer(const Offer& offer, bool withMac, std::uint8_t* out, std::size_t capacity);
// A report of type Report, or of type DetailedReport when `report.detailed`.
std::size_t EncodeReport(const LinkReport& report, bool withMac, std::uint8_t* out,
                         std::size_t capacity);
std::size_t EncodeStop(const StopMessage& stop, bool withMac, std::uint8_t* out,
                       std::size_t capacity);

// Decoders: fill `out` from exactly `size` bytes. On anything but Ok, `out` is unspecified.
DecodeResult DecodeStatus(const std::uint8_t* bytes, std::size_t size, StatusDatagram& out);
DecodeResult DecodeOffer(const std::uint8_t* bytes, std::size_t size, Offer& out);
// Either report type; `out.detailed` tells which.
DecodeResult DecodeReport(const std::uint8_t* bytes, std::size_t size, LinkReport& out);
DecodeResult DecodeStop(const std::uint8_t* bytes, std::size_t size, StopMessage& out);

// The status byte of tick `tick` carried by `datagram`, or -1 when it does not carry that tick
// (older than its history, newer than its sequence, or before tick 0).
int StatusOfTick(const StatusDatagram& datagram, std::uint64_t tick);

}  // namespace orvex::link
