#pragma once
// A client of orvex-keyd's receive audio as Orvex is one, for the tests that start the station
// as a process: it identifies, takes the offer (and the session key when the station has one),
// streams extended status datagrams, asks for audio, and keeps every audio datagram that comes.
// Then what came is decoded: the frames' order and capture clock, and the tone bursts of the
// tests' source (jack_tone_source.h) found in the audio. The test thread only.

#include <QByteArray>
#include <cstdint>
#include <vector>

#include "domain/link/link_auth.h"
#include "domain/link/link_messages.h"
#include "support/udp_peer.h"

namespace orvex::test {

class StationAudioClient {
public:
    // `passPhrase`: the station's key file's phrase, or nullptr for a station without one.
    StationAudioClient(quint16 port, const char* passPhrase)
        : port_(port), passPhrase_(passPhrase) {}

    // Up to the offer; false when the station did not offer.
    bool Join();

    // `ms` of the extended stream, every tick's status byte `status` (0: key up), asking for
    // audio each second when `ask`.
    void Stream(int ms, bool ask, bool signRequests = true, std::uint8_t status = 0);
    void SendRequest(bool want, bool sign = true);
    // Keeps the audio datagrams waiting, drops the rest.
    void Collect();
    // Forgets the audio kept so far.
    void ClearAudio() { audio_.clear(); }

    const link::Offer& offer() const { return offer_; }
    const std::vector<QByteArray>& audio() const { return audio_; }
    const link::LinkKey& session() const { return session_; }
    UdpPeer& peer() { return peer_; }

private:
    UdpPeer peer_{1 << 20};
    quint16 port_;
    const char* passPhrase_;
    link::Offer offer_;
    link::LinkKey session_;
    bool signing_ = false;
    std::uint64_t tick_ = 0;
    std::vector<std::uint8_t> sent_;  // the status byte of every tick so far, for the history
    std::uint32_t request_ = 0;
    std::vector<QByteArray> audio_;
};

// What a run of audio datagrams holds, decoded in the order they came.
struct HeardAudio {
    bool decoded = false;  // every datagram an audio frame that Opus decoded
    int frameSamples = 0;  // of the first frame; `sameLength` when every frame has it
    bool sameLength = true;
    bool inOrder = true;        // sequence numbers only ever grow
    bool carryPrevious = true;  // every frame after the first carries the one before it again
    std::uint32_t gaps = 0;     // sequence numbers missing between the frames
    int offClock = 0;           // frames whose capture time is not one frame after the last's
    std::vector<float> pcm;     // the frames one after the other (gaps left out)
};

// `toleranceMicros`: how far a frame's capture time may lie from one frame after the one before.
HeardAudio DecodeHeard(const std::vector<QByteArray>& datagrams, double toleranceMicros);

// A tone burst of the tests' source found in decoded audio: one that starts after 10 ms of
// silence and holds 40 ms of signal.
struct HeardBurst {
    // The first sample of its rising edge at half its level: where in the tone's first cycles
    // that is depends on the tone's phase, so only bursts of one frequency (every eighth) have
    // their onsets at the same place of their burst.
    std::size_t onset = 0;
    double hz = 0;     // by its zero crossings from 10 to 40 ms in
    double level = 0;  // RMS from 10 to 40 ms in
};
std::vector<HeardBurst> FindBursts(const std::vector<float>& pcm);

}  // namespace orvex::test
