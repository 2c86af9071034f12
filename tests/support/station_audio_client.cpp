#include "support/station_audio_client.h"

#include <QElapsedTimer>
#include <QThread>
#include <cmath>

#include "domain/link/audio_messages.h"
#include "platform/codec/opus_codec.h"

namespace orvex::test {
namespace {

const std::uint8_t* Bytes(const QByteArray& b) {
    return reinterpret_cast<const std::uint8_t*>(b.constData());
}

QByteArray AsBytes(const std::uint8_t* b, std::size_t n) {
    return QByteArray(reinterpret_cast<const char*>(b), int(n));
}

}  // namespace

bool StationAudioClient::Join() {
    peer_.SendTo("JA1ZZZ", port_);
    const auto ok = peer_.Receive();
    if (!ok || ok->bytes != "OK") return false;
    peer_.SendTo(QByteArray(1, char(0)), port_);
    for (;;) {
        const auto d = peer_.Receive();
        if (!d) return false;
        if (link::DecodeOffer(Bytes(d->bytes), std::size_t(d->bytes.size()), offer_) ==
            link::DecodeResult::Ok)
            break;
    }
    signing_ = offer_.hasMac;
    if (signing_ && passPhrase_ != nullptr) {
        link::LinkKey pass;
        if (!link::DerivePassKey(passPhrase_, offer_.salt, pass)) return false;
        link::DeriveSessionKey(pass, offer_.nonce, session_);
    }
    return true;
}

void StationAudioClient::Stream(int ms, bool ask, bool signRequests, std::uint8_t status) {
    QElapsedTimer clock;
    clock.start();
    int64_t nextAsk = 0;
    while (clock.elapsed() < ms) {
        sent_.push_back(status);
        link::StatusDatagram d;
        d.count = link::kDefaultHistory;
        d.tickMicros = 5000;
        d.sequence = tick_++;
        // The history: the byte of each of the last `count` ticks, the oldest first (key up
        // before the first).
        for (int j = 0; j < d.count; ++j) {
            const std::int64_t t = std::int64_t(d.sequence) - (d.count - 1) + j;
            d.history[j] = t < 0 ? 0 : sent_[std::size_t(t)];
        }
        std::uint8_t bytes[link::kMaxMessageSize];
        const std::size_t n = link::EncodeStatus(d, signing_, bytes, sizeof bytes);
        if (signing_) link::Sign(session_, bytes, n);
        peer_.SendTo(AsBytes(bytes, n), port_);
        if (ask && clock.elapsed() >= nextAsk) {
            SendRequest(true, signRequests);
            nextAsk += 1000;
        }
        Collect();
        QThread::msleep(5);
    }
    Collect();
}

void StationAudioClient::SendRequest(bool want, bool sign) {
    std::uint8_t bytes[64];
    const bool mac = signing_ && sign;
    const std::size_t n =
        link::EncodeAudioRequest({++request_, want, mac}, mac, bytes, sizeof bytes);
    if (mac) link::Sign(session_, bytes, n);
    peer_.SendTo(AsBytes(bytes, n), port_);
}

void StationAudioClient::Collect() {
    for (const Datagram& d : peer_.ReceiveAll()) {
        link::AudioFrame f;
        if (link::DecodeAudio(Bytes(d.bytes), std::size_t(d.bytes.size()), f) ==
            link::DecodeResult::Ok)
            audio_.push_back(d.bytes);
    }
}

HeardAudio DecodeHeard(const std::vector<QByteArray>& datagrams, double toleranceMicros) {
    HeardAudio heard;
    OpusFrameDecoder decoder;
    std::uint32_t last = 0;
    std::uint64_t lastCapture = 0;
    std::vector<float> out;
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
        const QByteArray& bytes = datagrams[i];
        link::AudioFrame f;
        if (link::DecodeAudio(Bytes(bytes), std::size_t(bytes.size()), f) != link::DecodeResult::Ok)
            return heard;
        if (i == 0) {
            heard.frameSamples = f.frameSamples;
            if (!decoder.Open(f.frameSamples)) return heard;
            out.resize(std::size_t(f.frameSamples));
        } else {
            heard.sameLength = heard.sameLength && f.frameSamples == heard.frameSamples;
            if (f.sequence <= last) {
                heard.inOrder = false;
            } else {
                heard.gaps += f.sequence - last - 1;
                const double frameMicros = double(heard.frameSamples) * 1e6 / 48000.0;
                const double step =
                    double(std::int64_t(f.captureMicros - lastCapture)) / double(f.sequence - last);
                if (std::fabs(step - frameMicros) > toleranceMicros) ++heard.offClock;
            }
            heard.carryPrevious = heard.carryPrevious && f.previous != nullptr;
        }
        last = f.sequence;
        lastCapture = f.captureMicros;
        if (f.frameSamples != heard.frameSamples ||
            !decoder.Decode(f.packet, f.packetSize, out.data()))
            return heard;
        heard.pcm.insert(heard.pcm.end(), out.begin(), out.end());
    }
    heard.decoded = true;
    return heard;
}

std::vector<HeardBurst> FindBursts(const std::vector<float>& pcm) {
    std::vector<HeardBurst> out;
    std::size_t quiet = 0;
    for (std::size_t i = 0; i + 2400 < pcm.size(); ++i) {
        if (std::fabs(pcm[i]) < 0.02f) {
            ++quiet;
            continue;
        }
        if (quiet < 480) {
            quiet = 0;
            continue;  // not after a silence: the middle of a burst, or its first sample
        }
        quiet = 0;
        HeardBurst burst;
        int crossings = 0;
        double energy = 0;
        for (std::size_t k = i + 480; k < i + 1920; ++k) {
            if ((pcm[k - 1] < 0) != (pcm[k] < 0)) ++crossings;
            energy += double(pcm[k]) * double(pcm[k]);
        }
        burst.hz = crossings / 2.0 / 0.03;
        burst.level = std::sqrt(energy / 1440.0);
        // Where the rising edge reaches half the burst's level: high on the edge, where the
        // codec's noise moves it by a sample or two, not by a half cycle of the tone.
        burst.onset = i;
        while (burst.onset < i + 480 && std::fabs(pcm[burst.onset]) < 0.5 * burst.level)
            ++burst.onset;
        out.push_back(burst);
        i += 2000;
    }
    return out;
}

}  // namespace orvex::test
