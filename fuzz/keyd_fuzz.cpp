// orvex-keyd's datagram handling (ClientGate) and decoder (MorseDecoder), driven by a script of
// events on a clock of the script's own:
//
//   [settings] then events, each starting with a byte whose low two bits say what it is:
//     0  a datagram: [sender (bits 2-3 of the event byte) and time step] [size] [bytes ...]
//     1  the operator asks for "STOP"
//     2  the repeat timer fires at its time
//     3  time passes (the event byte's high bits, in 10 ms steps)
//   settings: bit 0 no ID list (admit every ID), bit 1 silent
//   senders: 10.0.0.1:1000, 10.0.0.1:1001 (same address, other port), 10.0.0.2:1000, [::1]:1000
//
// Must hold:
//   - an offer of the extended link goes only to the admitted client, on a status byte, at most
//     kMaxOffers times; an extended datagram is taken only from it and only after an offer;
//     once it keys on the extended stream, no design byte or bad datagram of it is played;
//   - a status byte is played only from the admitted client and is the byte received; a bad
//     datagram from that client plays as key up; nothing else plays;
//   - "OK" admits exactly the sender of an allowed ID, and only while no other client has been
//     active in the last 2 s; "NO" otherwise; a silent server answers nobody;
//   - a stray status byte is answered "STOP" at most once a second per address;
//   - after a stop request, "STOP" is repeated to that client only, at least 50 ms apart, only
//     while its status stream goes on, and never a second or more after the request;
//   - the decoder, fed the played key states, only ever appends printable text, and its dot
//     length and gap boundaries stay sane.

#include <QString>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "domain/link/byte_link.h"
#include "domain/morse/morse_decoder.h"
#include "fuzz_check.h"
#include "station/gate/client_gate.h"

namespace {

using namespace orvex;
using namespace orvex::station;

Endpoint sender(int index) {
    switch (index & 3) {
        case 0:
            return Endpoint::Ipv4(0x0A000001, 1000);
        case 1:
            return Endpoint::Ipv4(0x0A000001, 1001);
        case 2:
            return Endpoint::Ipv4(0x0A000002, 1000);
        default: {
            Endpoint e;
            e.family = AF_INET6;
            e.address[15] = 1;
            e.port = 1000;
            return e;
        }
    }
}

int addressOf(int index) { return (index & 3) == 1 ? 0 : index & 3; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 16 * 1024) return 0;
    GateSettings settings;
    if (!(data[0] & 1)) settings.ids = {"SOAK", "JA1ZZZ"};
    settings.silent = (data[0] & 2) != 0;
    ClientGate gate(settings);
    MorseDecoder decoder;
    QString decoded;

    std::int64_t now = 1'000'000'000;
    Endpoint admitted;  // what the gate must hold
    std::int64_t admittedSeen = 0;
    bool offered = false;       // an offer went to the admitted client
    bool extendedSeen = false;  // it keys on the extended stream
    int offers = 0;
    std::map<int, std::int64_t> lastStrayStop;  // by address
    Endpoint stopping;
    std::int64_t stopSince = 0, lastStop = 0;
    bool statusSinceStop = false;
    std::uint64_t datagrams = 0;
    bool keyDown = false;

    std::size_t pos = 1;
    while (pos < size) {
        const std::uint8_t event = data[pos++];
        switch (event & 3) {
            case 0: {
                if (pos + 2 > size) break;
                const int who = (event >> 2) & 3;
                now += static_cast<std::int64_t>(data[pos++]) * 250'000;  // 0 to 64 ms
                // A size beyond the bytes stands for a datagram cut on receipt: the gate reads
                // at most kMaxDatagramBytes of it, which the buffer holds (zeros past the input).
                const std::size_t n = data[pos++] % 112;
                const std::size_t have = std::min(n, size - pos);
                std::vector<std::uint8_t> bytes(std::min(n, ClientGate::kMaxDatagramBytes), 0);
                std::copy(data + pos, data + pos + std::min(have, bytes.size()), bytes.begin());
                pos += have;
                const Endpoint from = sender(who);
                const bool fromClient = admitted.IsSet() && from == admitted;
                const GateDecision d =
                    gate.OnDatagram(bytes.empty() ? nullptr : bytes.data(), n, from, now);
                ++datagrams;
                if (fromClient) admittedSeen = now;
                const bool linkMessage =
                    n >= 2 && bytes[0] == orvex::link::kMagic0 && bytes[1] == orvex::link::kMagic1;
                if (d.kind == DatagramKind::Extended) {
                    FUZZ_CHECK(fromClient && linkMessage && offered);
                    extendedSeen = true;
                }
                FUZZ_CHECK(d.play == (fromClient && !extendedSeen &&
                                      (d.kind == DatagramKind::Status ||
                                       (d.kind == DatagramKind::Bad && !linkMessage))));
                if (d.offer) {
                    FUZZ_CHECK(fromClient && d.kind == DatagramKind::Status && !extendedSeen);
                    FUZZ_CHECK(++offers <= ClientGate::kMaxOffers);
                    offered = true;
                }
                if (d.kind == DatagramKind::Status) {
                    FUZZ_CHECK(n == 1 && link::IsStatusByte(bytes[0]));
                    FUZZ_CHECK(d.playStatus == bytes[0]);
                }
                if (d.kind == DatagramKind::Bad) FUZZ_CHECK(d.playStatus == 0);
                if (d.kind == DatagramKind::Stray || d.kind == DatagramKind::Stopping) {
                    FUZZ_CHECK((n == 1 || linkMessage) && !fromClient);
                    FUZZ_CHECK(d.reply == Reply::None || d.reply == Reply::Stop);
                }
                if (d.kind == DatagramKind::Stopping) {
                    FUZZ_CHECK(stopping.IsSet() && from == stopping);
                    FUZZ_CHECK(d.reply == Reply::None);
                    statusSinceStop = true;
                }
                if (d.reply == Reply::Stop) {
                    FUZZ_CHECK(d.kind == DatagramKind::Stray);
                    const auto last = lastStrayStop.find(addressOf(who));
                    FUZZ_CHECK(last == lastStrayStop.end() ||
                               now - last->second >= ClientGate::kStrayStopIntervalNs);
                    lastStrayStop[addressOf(who)] = now;
                }
                if (d.kind == DatagramKind::Id) {
                    // An empty datagram from anyone but the client is an empty ID (answered as IDs
                    // are).
                    FUZZ_CHECK((n == 0 || n >= 2) && n <= ClientGate::kMaxIdBytes &&
                               bytes.size() == n);
                    if (n == 0) FUZZ_CHECK(!fromClient);
                    for (std::uint8_t b : bytes) FUZZ_CHECK(b >= 0x20 && b <= 0x7E);
                    const std::string id(bytes.begin(), bytes.end());
                    bool allowed = settings.ids.empty();
                    for (const std::string& s : settings.ids) allowed = allowed || s == id;
                    const bool busy = admitted.IsSet() && !fromClient &&
                                      now - admittedSeen < ClientGate::kActiveWindowNs;
                    if (settings.silent) {
                        FUZZ_CHECK(d.id == IdOutcome::Silent && d.reply == Reply::None);
                    } else if (!allowed) {
                        FUZZ_CHECK(d.id == IdOutcome::Refused && d.reply == Reply::No);
                    } else if (busy) {
                        FUZZ_CHECK(d.id == IdOutcome::Busy && d.reply == Reply::No);
                    } else {
                        FUZZ_CHECK(d.id == IdOutcome::Admitted && d.reply == Reply::Ok);
                        admitted = from;
                        admittedSeen = now;
                        offered = false;
                        extendedSeen = false;
                        offers = 0;
                        if (stopping.IsSet() && from == stopping) stopping = Endpoint{};
                    }
                } else {
                    FUZZ_CHECK(d.reply != Reply::Ok && d.reply != Reply::No);
                }
                if (d.play) {
                    const bool down = (d.playStatus & 1) != 0;
                    if (down != keyDown) {
                        const qint64 us = now / 1000;
                        down ? decoder.KeyDown(us) : decoder.KeyUp(us);
                        keyDown = down;
                    }
                }
                break;
            }
            case 1: {
                const Endpoint to = gate.RequestStop(now);
                FUZZ_CHECK(to == admitted);
                if (admitted.IsSet()) {
                    stopping = admitted;
                    stopSince = now;
                    lastStop = now;
                    statusSinceStop = false;
                }
                admitted = Endpoint{};
                break;
            }
            case 2: {
                const std::int64_t at = gate.NextTimerNs();
                if (at == kNever) {
                    FUZZ_CHECK(!gate.OnTimer(now).IsSet());
                    break;
                }
                FUZZ_CHECK(stopping.IsSet());
                FUZZ_CHECK(at >= lastStop + ClientGate::kStopRepeatNs);
                now = std::max(now, at);
                const Endpoint to = gate.OnTimer(now);
                if (to.IsSet()) {
                    FUZZ_CHECK(to == stopping);
                    FUZZ_CHECK(statusSinceStop);
                    FUZZ_CHECK(now - stopSince < ClientGate::kStopRepeatForNs);
                    FUZZ_CHECK(now - lastStop >= ClientGate::kStopRepeatNs);
                    lastStop = now;
                    statusSinceStop = false;
                } else {
                    stopping = Endpoint{};
                }
                break;
            }
            default:
                now += static_cast<std::int64_t>(event >> 2) * 10'000'000;
                break;
        }
        FUZZ_CHECK(gate.Admitted() == admitted);
        FUZZ_CHECK(gate.Counts().datagrams == datagrams);

        decoder.Idle(now / 1000);
        decoded += decoder.TakeNew();
        FUZZ_CHECK(decoded == decoder.Text());
        FUZZ_CHECK(decoder.UnitUs() >= 0);
        FUZZ_CHECK(std::isfinite(decoder.CharGapThreshold()) &&
                   std::isfinite(decoder.WordGapThreshold()));
        FUZZ_CHECK(decoder.CharGapThreshold() > 0 &&
                   decoder.CharGapThreshold() < decoder.WordGapThreshold());
    }
    for (QChar c : decoded) FUZZ_CHECK(c.isPrint() || c == u' ');
    return 0;
}
