#pragma once
// orvex-keyd's receive audio, from the sound input to the one client that asked: a thread of its
// own (real-time, below the receive thread) takes the input's blocks, cuts them into frames,
// numbers every frame captured, and while a listener is set encodes the frame with Opus and sends
// it as an audio datagram (domain/link/audio_messages.h), with the previous frame's packet again,
// signed with the session's key when the session is authenticated.
//
//   capture (JACK process thread)  OnCapture: blocks -> fixed ring, wake
//   receive thread                 SetListener: who listens, and until when -> fixed ring, wake
//   audio thread (this)            frames -> Opus -> sendto on the station's socket
//
// Nobody listening: frames are counted and dropped unencoded, nothing goes to the network. A
// listener lapses on its own kRequestLifeNs after the request that set it, so a client that
// vanishes stops costing the uplink. The thread allocates nothing and takes no lock per frame.
//
// Capture times follow the sample count, not each block's wake-up: the driver wakes with some
// jitter, the samples do not. A block more than 2 ms off the count (an input restarted, an
// overrun, a device that starts with a block of silence well before its first real one) sets
// the count's time anew; one more than a frame off also has the frame begun before it dropped
// unsent, so that a frame never joins the sound from before a restart to the sound after it.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "domain/link/audio_messages.h"
#include "domain/link/link_auth.h"
#include "platform/audio/capture_sink.h"
#include "platform/codec/opus_codec.h"
#include "platform/realtime/mono_clock.h"
#include "platform/realtime/spsc_ring.h"
#include "station/gate/endpoint.h"
#include "station/outcome.h"

namespace orvex::station {

struct AudioListener {
    Endpoint to;  // unset: nobody listens
    bool sign = false;
    link::LinkKey key;
    std::int64_t untilNs = 0;
};

struct AudioSenderCounts {
    std::uint64_t framesCaptured = 0;
    std::uint64_t framesSent = 0;
    std::uint64_t sendErrors = 0;
    std::uint64_t overruns = 0;  // input blocks dropped because the audio thread fell behind
};

class AudioSender : public CaptureSink {
public:
    static constexpr std::int64_t kRequestLifeNs = 5 * kNsPerS;
    static constexpr std::size_t kBlockFrames = 256;

    // `socketFd`: the station's bound UDP socket (sent on only). `settings`: the frame length and
    // bit rate.
    AudioSender(int socketFd, const OpusSettings& settings);
    ~AudioSender();
    AudioSender(const AudioSender&) = delete;
    AudioSender& operator=(const AudioSender&) = delete;

    // Opens the encoder and starts the thread.
    Outcome Start();
    void Stop();

    // Receive thread: the client that now listens (an unset `to`: nobody).
    void SetListener(const AudioListener& listener) noexcept;

    // The sound input's thread.
    void OnCapture(const float* samples, std::size_t frames,
                   std::int64_t firstSampleNs) noexcept override;

    AudioSenderCounts Counts() const;
    const std::string& Scheduling() const { return scheduling_; }
    int FrameSamples() const { return settings_.frameSamples; }

private:
    struct Block {
        std::int64_t firstNs;
        std::uint32_t frames;
        float samples[kBlockFrames];
    };

    void Run();
    void Take(const Block& block);
    void SendFrame(std::int64_t nowNs);

    int fd_;
    OpusSettings settings_;
    OpusFrameEncoder encoder_;
    SpscRing<Block, 64> blocks_;
    SpscRing<AudioListener, 16> listeners_;
    std::atomic<std::uint32_t> wake_{0};
    std::atomic<bool> exit_{false};
    std::thread thread_;
    std::string scheduling_;

    std::atomic<std::uint64_t> framesCaptured_{0};
    std::atomic<std::uint64_t> framesSent_{0};
    std::atomic<std::uint64_t> sendErrors_{0};
    std::atomic<std::uint64_t> overruns_{0};

    // Audio thread only.
    AudioListener listener_;
    bool sending_ = false;
    std::uint32_t sequence_ = 0;
    float frame_[960] = {};
    int filled_ = 0;
    std::int64_t frameFirstNs_ = 0;
    // The capture clock: sample `anchorSample_` at `anchorNs_`, and 1/48000 s a sample since,
    // pulled gently toward each block's own time (which wakes with the driver's jitter).
    bool anchored_ = false;
    std::int64_t samples_ = 0;
    std::int64_t anchorSample_ = 0;
    double anchorNs_ = 0;
    std::uint8_t packet_[link::kMaxAudioPacket] = {};
    std::uint8_t previous_[link::kMaxAudioPacket] = {};
    std::size_t previousSize_ = 0;
    std::uint8_t datagram_[link::kMaxAudioSize] = {};
};

}  // namespace orvex::station
