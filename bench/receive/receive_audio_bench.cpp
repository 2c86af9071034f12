// The station's receive audio measured end to end on a computed clock: the station's Opus
// encoder, a modelled network (fixed delay, jitter, reordering, loss, bursts), and Orvex's
// playback (the jitter buffer, the decoder, the mixing) pulled block by block as an output's
// callback pulls it. One clock stands for both machines, so the delay from capture to output is
// exact, and the same run gives every profile the same signal and the same random draws.
//
// Per profile and frame length it prints the capture-to-output delay over time (p50, p99), the
// part of it beyond the network's own fixed delay, the frames concealed, recovered from the next
// datagram's copy, arrived late, stretched and dropped, and the CPU each end spends per stream
// as a share of real time (processing time / audio time; medians over the repeats).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/receive_playback.h"
#include "network_profiles.h"
#include "platform/codec/opus_codec.h"
#include "support/jack_tone_source.h"

namespace {

using namespace orvex;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 48000;
constexpr std::int64_t kMs = 1'000'000;
constexpr double kNsPerSample = 1e9 / kRate;

// The two sound servers' blocks: the station's capture hands over a frame only with the block
// that completes it, and Orvex's output takes the audio one block at a time.
struct Blocks {
    std::size_t capture = 128;
    std::size_t output = 128;
    double OutputMs() const { return static_cast<double>(output) * 1000.0 / kRate; }
    // The sidetone's schedule runs this far ahead of the callback (JackOutput: a period plus
    // 1 ms). For the receive audio it is only a label that every block carries alike, so it
    // cancels out: the figures count from capture to the callback that hands the sample to the
    // sound server, as the whole-program test records it at the server's port. The server's
    // own playback buffer comes after that for any program alike.
    std::int64_t LabelNs() const {
        return static_cast<std::int64_t>(static_cast<double>(output) * kNsPerSample) + kMs;
    }
};

// What Opus's low-delay mode itself adds between a sample in and the same sample out.
constexpr double kCodecDelayMs = 2.5;

using bench::Impairment;
using bench::kNetworkProfiles;
using bench::NetworkProfile;

struct Result {
    double p50 = 0, p99 = 0;  // capture to output, ms
    double beyond50 = 0, beyond99 = 0;
    audio::JitterCounts counts;
    std::uint64_t frames = 0;
    double encodeShare = 0, playShare = 0;  // of real time
};

double Quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

Result Run(const Impairment& p, int frame, const Blocks& blocks, double seconds, unsigned seed) {
    Result r;
    const std::int64_t frameNs = static_cast<std::int64_t>(frame) * 1'000'000'000 / kRate;
    const int frames = static_cast<int>(seconds * kRate / frame);
    OpusFrameEncoder encoder;
    encoder.Open({frame, OpusSettings::BitrateFor(frame), 5, 5});
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<float> hiss(0.0f, 0.01f);  // a receiver is never silent

    struct Datagram {
        std::int64_t at;
        int k;
        std::vector<std::uint8_t> packet, previous;
    };
    std::vector<Datagram> net;
    std::vector<std::uint8_t> last;
    std::vector<float> pcm(frame);
    double encodeNs = 0;
    std::int64_t queueAt = 0;
    int burstLeft = 0;
    for (int k = 0; k < frames; ++k) {
        for (int i = 0; i < frame; ++i)
            pcm[i] = test::JackToneSource::Sample(std::int64_t(k) * frame + i) + hiss(rng);
        std::uint8_t packet[link::kMaxAudioPacket];
        const auto t0 = Clock::now();
        const std::size_t n = encoder.Encode(pcm.data(), packet, sizeof packet);
        encodeNs += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        std::vector<std::uint8_t> bytes(packet, packet + n);
        // Sent once the frame is whole, with the capture block that completed it.
        const std::int64_t lastSample = std::int64_t(k + 1) * frame;
        const std::int64_t block = static_cast<std::int64_t>(blocks.capture);
        const std::int64_t sent = static_cast<std::int64_t>(
            static_cast<double>((lastSample + block - 1) / block * block) * kNsPerSample);
        double jitter = 0;
        if (p.shape == Impairment::Shape::Uniform) jitter = unit(rng) * p.maxMs;
        if (p.shape == Impairment::Shape::Pareto)
            jitter = std::min(p.maxMs, (p.maxMs / 40) * (std::pow(1 - unit(rng), -1 / 1.5) - 1));
        std::int64_t at = sent + static_cast<std::int64_t>((p.baseMs + jitter) * kMs);
        if (!p.reorder) at = queueAt = std::max(at, queueAt);
        bool lost = false;
        if (burstLeft > 0) {
            --burstLeft;
            lost = true;
        } else if (p.loss > 0 && unit(rng) < p.loss) {
            burstLeft = p.burst - 1;
            lost = true;
        }
        if (!lost) net.push_back({at, k, bytes, last});
        last = bytes;
    }
    std::stable_sort(net.begin(), net.end(),
                     [](const Datagram& a, const Datagram& b) { return a.at < b.at; });

    ReceivePlayback playback;
    ReceiveSettings settings;
    settings.volume = 100;
    playback.SetSettings(settings);
    std::vector<double> delays, beyond;
    std::size_t next = 0;
    double playNs = 0;
    const std::size_t period = blocks.output;
    std::vector<float> out(period);
    const std::int64_t end = static_cast<std::int64_t>(seconds * 1e9) + 500 * kMs;
    for (std::int64_t b = 0;; ++b) {
        const std::int64_t callbackNs =
            static_cast<std::int64_t>(static_cast<double>(b * period) * kNsPerSample);
        BlockClock clock{callbackNs + blocks.LabelNs(), kNsPerSample};
        if (callbackNs > end) break;
        while (next < net.size() && net[next].at <= callbackNs) {
            const Datagram& d = net[next++];
            link::AudioFrame f;
            f.sequence = static_cast<std::uint32_t>(d.k);
            f.captureMicros = static_cast<std::uint64_t>(d.k * frameNs / 1000);
            f.frameSamples = frame;
            f.packet = d.packet.data();
            f.packetSize = d.packet.size();
            f.previous = d.previous.empty() ? nullptr : d.previous.data();
            f.previousSize = d.previous.size();
            playback.Deliver(f, d.at);
        }
        std::fill(out.begin(), out.end(), 0.0f);
        const auto t0 = Clock::now();
        playback.MixInto(out.data(), period, clock, kRate);
        playNs += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        const ReceiveStats s = playback.Stats();
        if (s.playing && s.transitNs > 0 && clock.firstSampleNs > 2000 * kMs) {
            const double total =
                static_cast<double>(s.transitNs - blocks.LabelNs()) / 1e6 + kCodecDelayMs;
            delays.push_back(total);
            beyond.push_back(total - p.baseMs);
        }
    }
    const ReceiveStats s = playback.Stats();
    r.counts = s.counts;
    r.frames = static_cast<std::uint64_t>(frames);
    r.p50 = Quantile(delays, 0.5);
    r.p99 = Quantile(delays, 0.99);
    r.beyond50 = Quantile(beyond, 0.5);
    r.beyond99 = Quantile(beyond, 0.99);
    r.encodeShare = encodeNs / (seconds * 1e9);
    r.playShare = playNs / (seconds * 1e9);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 60;
    int repeat = 3;
    std::vector<std::size_t> periods;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) seconds = std::atof(argv[++i]);
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) repeat = std::atoi(argv[++i]);
        if (std::strcmp(argv[i], "--period") == 0 && i + 1 < argc)
            periods.push_back(static_cast<std::size_t>(std::atoi(argv[++i])));
    }
    if (periods.empty()) periods = {64, 128};
    for (const std::size_t period : periods) {
        const Blocks blocks{period, period};
        std::printf(
            "\nreceive audio, %.0f s per run, capture and output blocks of %zu frames (%.2f ms), "
            "medians of %d runs for the CPU\n",
            seconds, period, blocks.OutputMs(), repeat);
        std::printf("%-28s %5s | %7s %7s | %7s %7s %6s | %6s %6s %6s %5s %5s %5s | %6s %6s\n",
                    "profile", "frame", "p50", "p99", "over50", "over99", "target", "lost", "recov",
                    "concl", "late", "strch", "drop", "enc%", "play%");
        for (const NetworkProfile& p : kNetworkProfiles) {
            for (const int frame : {120, 240, 480, 960}) {
                std::vector<double> enc, play;
                Result r;
                for (int k = 0; k < repeat; ++k) {
                    r = Run(p.way, frame, blocks, seconds, 1);
                    enc.push_back(r.encodeShare * 100);
                    play.push_back(r.playShare * 100);
                }
                const double frameMs = frame * 1000.0 / kRate;
                const double target = frameMs + blocks.OutputMs() + 5;
                std::printf(
                    "%-28s %5.1f | %7.2f %7.2f | %7.2f %7.2f %6.2f | %6llu %6llu %6llu %5llu "
                    "%5llu %5llu | %6.3f %6.3f\n",
                    p.name, frameMs, r.p50, r.p99, r.beyond50, r.beyond99, target,
                    static_cast<unsigned long long>(r.counts.lost),
                    static_cast<unsigned long long>(r.counts.recovered),
                    static_cast<unsigned long long>(r.counts.concealed),
                    static_cast<unsigned long long>(r.counts.late),
                    static_cast<unsigned long long>(r.counts.stretched),
                    static_cast<unsigned long long>(r.counts.dropped), Quantile(enc, 0.5),
                    Quantile(play, 0.5));
            }
        }
    }
    return 0;
}
